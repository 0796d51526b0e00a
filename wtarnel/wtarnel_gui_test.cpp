// The real window under a virtual X display, driven with xdotool as a user
// drives it: walking into directories by double-click and by Enter, the
// backup list edits, the red entry box, Quick Backup and a list run over
// three directories with a stand-in tarnel that records where it ran and
// waits to be released; one instance at a time, and a crashed instance's
// lock taken over. Screenshots of the main dialog, the entry box and the
// progress dialog are kept under the build directory and checked for the
// colours of their controls.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dosutil/testing/test_support.h"
#include "wtarnel/testing/gui_support.h"

namespace {

using gui_testing::Background;
using gui_testing::Picture;
using gui_testing::Rgb;
using testing_support::TempTree;

template <typename Condition>
bool eventually(Condition condition, int timeout_ms = 10000) {
  for (int waited = 0; waited < timeout_ms; waited += 50) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

bool near(Rgb c, int r, int g, int b) {
  return std::abs(c.r - r) < 40 && std::abs(c.g - g) < 40 && std::abs(c.b - b) < 40;
}

std::string describe(Rgb c) {
  return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"Xvfb", "xdotool", "xterm", "import", "convert"})
      if (!gui_testing::have_program(p)) GTEST_SKIP() << p << " is not installed";
    display_ = std::make_unique<gui_testing::VirtualDisplay>();
    if (display_->display().empty()) GTEST_SKIP() << "no virtual display could be started";
    for (const char* d : {"root/alpha", "root/beta", "root/gamma", "run", "bin"}) tree.mkdir(d);
    tree.set_mode("run", 0700);
    tree.write("bin/tarnel",
               "#!/bin/sh\npwd >> \"$RUNS\"\nn=$(wc -l < \"$RUNS\")\n"
               "while [ ! -e \"$RELEASES/release.$n\" ]; do sleep 0.1; done\n");
    tree.set_mode("bin/tarnel", 0755);
    // The real xterm, behind a stand-in that records the words it gets.
    // With no window manager on the display it opens in the bottom right
    // corner, where it hides no dialog from the screenshots.
    tree.write("bin/xterm", "#!/bin/sh\necho \"$*\" >> \"$TERMS\"\nexec " +
                                gui_testing::find_program("xterm") +
                                " -geometry 20x2-0-0 \"$@\"\n");
    // The desktop's viewer records what it is asked to open.
    tree.write("bin/xdg-open", "#!/bin/sh\necho \"$*\" >> \"$VIEWED\"\n");
    tree.set_mode("bin/xdg-open", 0755);
    tree.set_mode("bin/xterm", 0755);
    tree.write("runs", "");
    tree.write("terms", "");
    tree.mkdir("releases");
    env_ = {{"DISPLAY", display_->display()},
            {"XDG_RUNTIME_DIR", tree.path("run")},
            {"DOSDRIVE_C", tree.path("root")},
            {"PATH", tree.path("bin") + ":" + std::string(std::getenv("PATH"))},
            {"RUNS", tree.path("runs")},
            {"RELEASES", tree.path("releases")},
            {"TERMS", tree.path("terms")},
            {"VIEWED", tree.path("viewed")},
            {"ASAN_OPTIONS", "detect_leaks=0"}};
    artifacts_ = std::string(WTARNEL_ARTIFACT_DIR) + "/";
    testing_support::run("/bin/mkdir", {"-p", artifacts_});
  }

  std::unique_ptr<Background> start_wtarnel() {
    return std::make_unique<Background>(std::vector<std::string>{WTARNEL_BINARY}, env_,
                                        tree.path("root"));
  }

  // Runs xdotool with the words; its output, trimmed.
  std::string xdotool(const std::vector<std::string>& words, int timeout_seconds = 15) {
    testing_support::RunOptions opts;
    opts.env = {{"DISPLAY", display_->display()}};
    opts.timeout_seconds = timeout_seconds;
    const auto result = testing_support::run("/usr/bin/xdotool", words, opts);
    std::string out = result.out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }
  // The first window whose title is exactly title, waiting for it.
  std::string window(const std::string& title) {
    std::string id;
    eventually([&] {
      id = xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"});
      id = id.substr(0, id.find('\n'));
      return !id.empty();
    });
    const int ended = id.empty() ? display_->server_status() : -1;
    if (ended >= 0) ADD_FAILURE() << "the display's server ended, with status " << ended;
    return id;
  }
  // Whether the window of that title is gone (when id is given: that one
  // window, since the next box may carry the same title).
  bool window_gone(const std::string& title, const std::string& id = "") {
    return eventually([&] {
      const std::string shown = xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"});
      return id.empty() ? shown.empty()
                        : ("\n" + shown + "\n").find("\n" + id + "\n") == std::string::npos;
    });
  }

  // The layout in pixels: the base units that give the main window its
  // size in dialog units, as the dialog manager maps them.
  struct Geometry {
    int x = 0, y = 0, w = 0, h = 0;
  };
  Geometry geometry(const std::string& id) {
    Geometry g;
    std::istringstream shell(xdotool({"getwindowgeometry", "--shell", id}));
    std::string line;
    while (std::getline(shell, line)) {
      const size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = line.substr(0, eq);
      const int value = std::stoi(line.substr(eq + 1));
      if (key == "X") g.x = value;
      if (key == "Y") g.y = value;
      if (key == "WIDTH") g.w = value;
      if (key == "HEIGHT") g.h = value;
    }
    return g;
  }
  void measure(const std::string& id) {
    const Geometry g = geometry(id);
    win_x_ = g.x, win_y_ = g.y, win_w_ = g.w, win_h_ = g.h;
    for (int bx = 1; bx < 40 && base_x_ == 0; ++bx)
      if ((381 * bx + 2) / 4 == win_w_) base_x_ = bx;
    for (int by = 1; by < 60 && base_y_ == 0; ++by)
      if ((11 * by + 4) / 8 + (208 * by + 4) / 8 == win_h_) base_y_ = by;
    ASSERT_GT(base_x_, 0) << "width " << win_w_ << " is no 381 dialog units";
    ASSERT_GT(base_y_, 0) << "height " << win_h_ << " is no 208 dialog units and a menu bar";
    menu_h_ = (11 * base_y_ + 4) / 8;
  }
  int px(int du_x) const { return (du_x * base_x_ + 2) / 4; }
  int py(int du_y) const { return menu_h_ + (du_y * base_y_ + 4) / 8; }

  // A click (or two) at dialog units of the main window.
  void click(const std::string& id, int du_x, int du_y, int clicks = 1) {
    xdotool({"mousemove", "--window", id, std::to_string(px(du_x)), std::to_string(py(du_y)),
             "click", "--repeat", std::to_string(clicks), "--delay", "120", "1"});
    settle(clicks);
  }
  // A click soon after a double-click on the same spot would count as its
  // third click.
  static void settle(int clicks) {
    std::this_thread::sleep_for(std::chrono::milliseconds(clicks > 1 ? 1000 : 150));
  }
  // The first line of a list box whose top left corner is at du_x, du_y.
  void click_first_row(const std::string& id, int du_x, int du_y, int clicks = 1) {
    // Single and double clicks go to different spots of the line, so that
    // neither is taken for a part of the other.
    xdotool({"mousemove", "--window", id, std::to_string(px(du_x) + (clicks > 1 ? 12 : 36)),
             std::to_string(py(du_y) + 3 + base_y_ / 2), "click", "--repeat",
             std::to_string(clicks), "--delay", "120", "1"});
    settle(clicks);
  }
  void keys(const std::string& id, const std::vector<std::string>& names) {
    xdotool({"windowfocus", "--sync", id});
    for (const std::string& k : names) xdotool({"key", k});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  // Answers the message box that shows now with Enter (its first button),
  // or with the keys given.
  void answer_box(const std::vector<std::string>& answer = {"Return"}) {
    const std::string box = window("WTARNEL");
    ASSERT_FALSE(box.empty()) << "no message box";
    keys(box, answer);
    ASSERT_TRUE(window_gone("WTARNEL", box));
  }

  Picture screenshot(const std::string& name) {
    testing_support::RunOptions opts;
    opts.env = {{"DISPLAY", display_->display()}};
    testing_support::run("/usr/bin/import", {"-window", "root", artifacts_ + name + ".png"}, opts);
    testing_support::run("/usr/bin/convert",
                         {artifacts_ + name + ".png", tree.path(name + ".ppm")});
    Picture picture;
    EXPECT_TRUE(picture.load_ppm(tree.path(name + ".ppm"))) << name;
    return picture;
  }
  // A screenshot once the condition holds for it (the window drawn), or
  // the last one taken when it never does.
  template <typename Condition>
  Picture screenshot_when(const std::string& name, Condition condition) {
    Picture shot;
    eventually([&] {
      shot = screenshot(name);
      return condition(shot);
    });
    return shot;
  }
  // The main dialog drawn: its file list's face is white.
  bool drawn(const Picture& p) const { return near(pixel(p, 185, 140), 255, 255, 255); }

  Rgb pixel(const Picture& p, int du_x, int du_y) const {
    return p.at(win_x_ + px(du_x), win_y_ + py(du_y));
  }

  // Whether the rectangle (dialog units of the main window's client area,
  // as a template gives a control) holds dark pixels: the text of a
  // label, a button or a list line.
  bool has_ink(const Picture& p, int du_x, int du_y, int du_w, int du_h) const {
    for (int y = win_y_ + py(du_y); y < win_y_ + py(du_y + du_h); ++y)
      for (int x = win_x_ + px(du_x); x < win_x_ + px(du_x + du_w); ++x) {
        const Rgb c = p.at(x, y);
        if (c.r >= 0 && c.r < 90 && c.g < 90 && c.b < 90) return true;
      }
    return false;
  }
  // Whether two screenshots differ inside the rectangle.
  bool differ(const Picture& a, const Picture& b, int du_x, int du_y, int du_w, int du_h) const {
    for (int y = win_y_ + py(du_y); y < win_y_ + py(du_y + du_h); ++y)
      for (int x = win_x_ + px(du_x); x < win_x_ + px(du_x + du_w); ++x) {
        const Rgb c = a.at(x, y);
        const Rgb d = b.at(x, y);
        if (c.r != d.r || c.g != d.g || c.b != d.b) return true;
      }
    return false;
  }

  std::vector<std::string> lines(const std::string& file) {
    std::vector<std::string> lines;
    std::istringstream in(tree.read(file));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::vector<std::string> runs() { return lines("runs"); }
  void release(int n) { tree.write("releases/release." + std::to_string(n), ""); }

  TempTree tree;
  std::unique_ptr<gui_testing::VirtualDisplay> display_;
  std::map<std::string, std::string> env_;
  std::string artifacts_;
  int win_x_ = 0, win_y_ = 0, win_w_ = 0, win_h_ = 0;
  int base_x_ = 0, base_y_ = 0, menu_h_ = 0;
};

constexpr const char* kMain = "Windows TARNEL Front End";
constexpr int kDirListX = 60, kBackupListX = 285, kListY = 21;

TEST_F(WindowTest, WalkEditTheListAndRunTarnel) {
  auto wtarnel = start_wtarnel();
  const std::string main = window(kMain);
  ASSERT_FALSE(main.empty()) << "the main dialog did not show";
  ASSERT_NO_FATAL_FAILURE(measure(main));

  // The main dialog: white list boxes, grey buttons, the black root
  // window around it.
  {
    const Picture shot = screenshot_when("main-dialog", [&](const Picture& p) { return drawn(p); });
    struct Spot {
      const char* what;
      int x, y;
      Rgb colour;
    };
    const Spot spots[] = {
        {"drive list", 30, 140, {255, 255, 255}},   {"directory list", 100, 140, {255, 255, 255}},
        {"file list", 185, 140, {255, 255, 255}},   {"backup list", 330, 140, {255, 255, 255}},
        {"Exit button", 167, 187, {192, 192, 192}}, {"dialog face", 250, 150, {192, 192, 192}}};
    for (const Spot& s : spots) {
      const Rgb c = pixel(shot, s.x, s.y);
      EXPECT_TRUE(near(c, s.colour.r, s.colour.g, s.colour.b)) << s.what << " " << describe(c);
    }
    EXPECT_TRUE(near(shot.at(win_x_ + win_w_ + 5, win_y_ + 5), 0, 0, 0)) << "beside the dialog";
    // Every button and label shows its text (the rectangles a little inside
    // the template's, clear of the frames); the directory list shows
    // [ALPHA] in its first line, the empty file list nothing.
    struct Area {
      const char* what;
      int x, y, w, h;
    };
    const Area texts[] = {{"Quick Backup", 10, 187, 60, 10},
                          {"Backup from List", 90, 187, 60, 10},
                          {"Exit", 170, 187, 40, 10},
                          {">>Add>>", 233, 32, 44, 11},
                          {"<<Remove<<", 233, 58, 44, 11},
                          {"Remove All", 233, 92, 44, 11},
                          {"Drives:", 5, 6, 25, 9},
                          {"Directories:", 60, 5, 60, 9},
                          {"Files:", 145, 5, 30, 9},
                          {"Backup List:", 285, 5, 45, 9},
                          {"Current Working Directory:", 5, 152, 90, 9},
                          {"C:\\", 5, 161, 20, 9},
                          {"[ALPHA]", 62, 23, 40, 7}};
    for (const Area& a : texts) EXPECT_TRUE(has_ink(shot, a.x, a.y, a.w, a.h)) << a.what;
    // The current drive is the drive list's selection.
    const Rgb current = pixel(shot, 40, 25);
    EXPECT_TRUE(near(current, 0, 0, 128)) << "[-c-] not selected " << describe(current);
    EXPECT_FALSE(has_ink(shot, 148, 24, 74, 118)) << "the file list of an empty root";
    EXPECT_FALSE(has_ink(shot, 288, 24, 84, 118)) << "the backup list at start";
  }

  // A second instance ends at once, with status 0 and no window.
  {
    auto second = start_wtarnel();
    EXPECT_EQ(second->wait(10000), 0);
  }

  // The focus starts on Quick Backup: Enter asks to run tarnel on C:\,
  // answered No (Tab to it, space presses it). Tab goes on to Backup from
  // List: Enter asks for the list run, and Yes on the empty list gives
  // the closing message at once. Nothing runs.
  keys(main, {"Return"});
  ASSERT_NO_FATAL_FAILURE(answer_box({"Tab", "space"}));
  keys(main, {"Tab", "Return"});
  ASSERT_NO_FATAL_FAILURE(answer_box());
  ASSERT_NO_FATAL_FAILURE(answer_box());  // Backup finished, No problems encountered.
  EXPECT_TRUE(runs().empty());

  // Into ALPHA by double-click, Add, back up by Enter on [..].
  click_first_row(main, kDirListX, kListY, 2);
  click(main, 255, 37);  // >>Add>>
  click_first_row(main, kDirListX, kListY);
  keys(main, {"Return"});
  // Into BETA by Enter, Add; up by double-click; into GAMMA; Add twice.
  click_first_row(main, kDirListX, kListY);
  keys(main, {"Down", "Return"});
  click(main, 255, 37);
  click_first_row(main, kDirListX, kListY, 2);
  click_first_row(main, kDirListX, kListY);
  keys(main, {"Down", "Down", "Return"});
  click(main, 255, 37);
  click(main, 255, 37);
  // Remove the fourth entry: the list is ALPHA, BETA, GAMMA.
  click_first_row(main, kBackupListX, kListY);
  keys(main, {"Down", "Down", "Down"});
  click(main, 255, 63);  // <<Remove<<

  // The entry box: cyan on red over the row of labels.
  click_first_row(main, kBackupListX, kListY, 2);
  {
    ASSERT_TRUE(eventually([&] {
      const Picture shot = screenshot("entry-box");
      return near(pixel(shot, 200, 10), 255, 0, 0);
    })) << "no red entry box";
    const Picture shot = screenshot("entry-box");
    bool cyan = false;
    for (int x = 0; x < px(120) && !cyan; ++x)
      for (int y = py(6); y < py(16) && !cyan; ++y)
        cyan = near(shot.at(win_x_ + x, win_y_ + y), 0, 255, 255);
    EXPECT_TRUE(cyan) << "no cyan text in the entry box";
    click(main, 200, 10);  // a click on the box ends it
    EXPECT_TRUE(
        eventually([&] { return !near(pixel(screenshot("entry-box-gone"), 200, 10), 255, 0, 0); }));
  }

  // Quick Backup in GAMMA: tarnel runs there, and the dialog stays usable.
  release(1);
  click(main, 40, 192);
  ASSERT_NO_FATAL_FAILURE(answer_box());
  ASSERT_TRUE(eventually([&] { return runs().size() == 1; }));
  EXPECT_EQ(runs()[0], tree.path("root/gamma"));

  // Options > Minimized: the list run's terminals start iconified.
  // The open menu shows the check mark at Windowed before and at
  // Minimized after: the two pictures of it differ.
  keys(main, {"alt+o"});
  const Picture windowed = screenshot("options-windowed");
  keys(main, {"Escape"});
  keys(main, {"alt+o", "Down", "Down", "Return"});
  keys(main, {"alt+o"});
  const Picture minimized = screenshot("options-minimized");
  keys(main, {"Escape"});
  EXPECT_TRUE(has_ink(windowed, 0, 0, 100, 30)) << "no Options menu";
  EXPECT_TRUE(differ(windowed, minimized, 0, 0, 100, 30)) << "the check marks did not move";

  // Backup from List: each entry in turn, the next only once the previous
  // tarnel has ended.
  click(main, 120, 192);
  ASSERT_NO_FATAL_FAILURE(answer_box());
  const std::string progress = window("TARNEL Backup");
  ASSERT_FALSE(progress.empty()) << "no progress dialog";
  ASSERT_TRUE(eventually([&] { return runs().size() == 2; }));
  {
    const Picture shot = screenshot("progress-dialog");
    // The dialog lies at 133,75 of the main dialog, grey, with its Cancel
    // button; nothing of it is black.
    const Rgb face = pixel(shot, 133 + 5, 75 + 30);
    EXPECT_TRUE(near(face, 192, 192, 192)) << describe(face);
    const Rgb cancel = pixel(shot, 133 + 32, 75 + 40);
    EXPECT_TRUE(near(cancel, 192, 192, 192)) << describe(cancel);
    // Its texts: the title, "Directory 1 of 3" and the Cancel button's.
    EXPECT_TRUE(has_ink(shot, 133 + 13, 75 + 5, 87, 8)) << "BACKING UP FROM LIST";
    EXPECT_TRUE(has_ink(shot, 133 + 24, 75 + 20, 29, 8)) << "Directory";
    EXPECT_TRUE(has_ink(shot, 133 + 54, 75 + 20, 8, 8)) << "the entry being run";
    EXPECT_TRUE(has_ink(shot, 133 + 74, 75 + 20, 15, 8)) << "the number of entries";
    EXPECT_TRUE(has_ink(shot, 133 + 35, 75 + 40, 40, 10)) << "Cancel";
  }
  const Picture first_entry = screenshot("progress-dialog");
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(runs().size(), 2u) << "the next entry started before the first ended";
  release(2);
  ASSERT_TRUE(eventually([&] { return runs().size() == 3; }));
  {
    // The entry's number moves on to 2; the number of entries stays 3.
    Picture shot;
    EXPECT_TRUE(eventually([&] {
      shot = screenshot("progress-dialog-2");
      return differ(first_entry, shot, 133 + 54, 75 + 20, 8, 8);
    })) << "the entry's number did not change";
    EXPECT_FALSE(differ(first_entry, shot, 133 + 74, 75 + 20, 15, 8));
    EXPECT_FALSE(differ(first_entry, shot, 133 + 13, 75 + 5, 87, 8));
  }
  release(3);
  ASSERT_TRUE(eventually([&] { return runs().size() == 4; }));
  release(4);
  ASSERT_NO_FATAL_FAILURE(answer_box());  // Backup finished, No problems encountered.
  EXPECT_TRUE(window_gone("TARNEL Backup"));
  EXPECT_EQ(runs(), (std::vector<std::string>{tree.path("root/gamma"), tree.path("root/alpha"),
                                              tree.path("root/beta"), tree.path("root/gamma")}));
  const std::string tarnel = tree.path("bin/tarnel");
  EXPECT_EQ(lines("terms"),
            (std::vector<std::string>{"-T TARNEL -e " + tarnel, "-iconic -T TARNEL -e " + tarnel,
                                      "-iconic -T TARNEL -e " + tarnel,
                                      "-iconic -T TARNEL -e " + tarnel}));

  // Remove All: a list run then starts nothing.
  click(main, 255, 97);
  click(main, 120, 192);
  ASSERT_NO_FATAL_FAILURE(answer_box());
  ASSERT_NO_FATAL_FAILURE(answer_box());
  EXPECT_EQ(runs().size(), 4u);

  // Options > Windowed: the terminal opens normally again.
  keys(main, {"alt+o", "Down", "Return"});
  release(5);
  click(main, 40, 192);
  ASSERT_NO_FATAL_FAILURE(answer_box());
  ASSERT_TRUE(eventually([&] { return runs().size() == 5; }));
  EXPECT_EQ(lines("terms").back(), "-T TARNEL -e " + tarnel);

  // Help > Help... opens the help page with the desktop's viewer.
  keys(main, {"alt+h", "Down", "Return"});
  ASSERT_TRUE(eventually([&] { return lines("viewed").size() == 1; }));
  const std::string page = lines("viewed")[0];
  EXPECT_EQ(page.substr(page.rfind('/') + 1), "wtarnel.html");
  std::ifstream help(page);
  const std::string help_text{std::istreambuf_iterator<char>(help), {}};
  EXPECT_NE(help_text.find("<title>WTARNEL Help</title>"), std::string::npos) << page;

  // Help > About: the About text in a box of its own.
  keys(main, {"alt+h", "Down", "Down", "Return"});
  {
    const std::string box = window("WTARNEL");
    ASSERT_FALSE(box.empty()) << "no About box";
    // The information sign, blue, at its top left, and lines of text
    // beside it.
    const Picture shot = screenshot("about-box");
    const Geometry g = geometry(box);
    bool blue = false;
    for (int y = g.y; y < g.y + 60 && !blue; ++y)
      for (int x = g.x; x < g.x + 60 && !blue; ++x) blue = near(shot.at(x, y), 0, 0, 255);
    EXPECT_TRUE(blue) << "no information sign";
    int ink_rows = 0;
    for (int y = g.y; y < g.y + g.h; ++y) {
      bool ink = false;
      for (int x = g.x + 60; x < g.x + g.w && !ink; ++x) {
        const Rgb c = shot.at(x, y);
        ink = c.r >= 0 && c.r < 90 && c.g < 90 && c.b < 90;
      }
      ink_rows += ink;
    }
    // The About text runs over several lines of the dialog font.
    EXPECT_GT(ink_rows, 4 * base_y_) << "the About text is missing";
    keys(box, {"Return"});
    ASSERT_TRUE(window_gone("WTARNEL", box));
  }

  // Exit ends the program with status 0.
  click(main, 190, 192);
  EXPECT_EQ(wtarnel->wait(10000), 0);
}

TEST_F(WindowTest, DrivesFromTheDriveTableAndLongNamesUnderTheirAliases) {
  tree.mkdir("d/Long Directory");
  tree.write("d/x.txt", "x");
  env_["DOSDRIVE_D"] = tree.path("d");
  auto wtarnel = start_wtarnel();
  const std::string main = window(kMain);
  ASSERT_FALSE(main.empty());
  ASSERT_NO_FATAL_FAILURE(measure(main));
  // C: holds no files; on D: the file list shows X.TXT and the directory
  // list the alias of "Long Directory".
  const Picture c = screenshot_when("drive-c", [&](const Picture& p) { return drawn(p); });
  EXPECT_FALSE(has_ink(c, 148, 24, 74, 118));
  click_first_row(main, 5, kListY);
  keys(main, {"Down", "Return"});  // [-d-]
  const Picture d =
      screenshot_when("drive-d", [&](const Picture& p) { return has_ink(p, 148, 23, 40, 7); });
  EXPECT_TRUE(has_ink(d, 148, 23, 40, 7)) << "no file on D:";
  EXPECT_TRUE(has_ink(d, 62, 23, 40, 7)) << "no directory on D:";
  EXPECT_FALSE(has_ink(d, 62, 31, 70, 100)) << "more than one directory on D:";
  // Into it, and tarnel runs in the host directory of the long name.
  click_first_row(main, kDirListX, kListY, 2);
  release(1);
  click(main, 40, 192);
  ASSERT_NO_FATAL_FAILURE(answer_box());
  ASSERT_TRUE(eventually([&] { return runs().size() == 1; }));
  EXPECT_EQ(runs()[0], tree.path("d/Long Directory"));
  click(main, 190, 192);  // Exit
  EXPECT_EQ(wtarnel->wait(10000), 0);
}

TEST_F(WindowTest, TarnelNotFoundIsReportedAndTheDialogGoesOn) {
  // Neither beside wtarnel (the build tree holds none there) nor on PATH.
  env_["PATH"] = "/usr/bin:/bin";
  for (const char* path : {"/usr/bin/tarnel", "/bin/tarnel"})
    if (std::ifstream(path).good()) GTEST_SKIP() << path << " is installed";
  auto wtarnel = start_wtarnel();
  const std::string main = window(kMain);
  ASSERT_FALSE(main.empty());
  ASSERT_NO_FATAL_FAILURE(measure(main));
  click(main, 40, 192);                   // Quick Backup
  ASSERT_NO_FATAL_FAILURE(answer_box());  // Yes
  const std::string box = window("WTARNEL");
  ASSERT_FALSE(box.empty()) << "no message about the missing tarnel";
  const Picture shot = screenshot("tarnel-not-found");
  const Geometry g = geometry(box);
  bool red = false;
  for (int y = g.y; y < g.y + 60 && !red; ++y)
    for (int x = g.x; x < g.x + 60 && !red; ++x) red = near(shot.at(x, y), 255, 0, 0);
  EXPECT_TRUE(red) << "no stop sign";
  keys(box, {"Return"});
  ASSERT_TRUE(window_gone("WTARNEL", box));
  EXPECT_EQ(wtarnel->wait(500), -1) << "a missing tarnel closed the program";
  click(main, 190, 192);  // Exit
  EXPECT_EQ(wtarnel->wait(10000), 0);
  EXPECT_TRUE(runs().empty());
}

TEST_F(WindowTest, ACrashedInstanceDoesNotKeepTheLock) {
  auto first = start_wtarnel();
  ASSERT_FALSE(window(kMain).empty());
  first->kill_hard();
  auto second = start_wtarnel();
  const std::string main = window(kMain);
  ASSERT_FALSE(main.empty()) << "the lock of a dead instance was not taken over";
  EXPECT_EQ(second->wait(500), -1);
  ASSERT_NO_FATAL_FAILURE(measure(main));
  click(main, 190, 192);  // Exit
  EXPECT_EQ(second->wait(10000), 0);
}

}  // namespace
