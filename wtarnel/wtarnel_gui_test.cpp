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
    tree.write("bin/xterm", "#!/bin/sh\necho \"$*\" >> \"$TERMS\"\nexec " +
                                gui_testing::find_program("xterm") + " \"$@\"\n");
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
  void measure(const std::string& id) {
    std::istringstream geometry(xdotool({"getwindowgeometry", "--shell", id}));
    std::string line;
    while (std::getline(geometry, line)) {
      const size_t eq = line.find('=');
      const std::string key = line.substr(0, eq);
      const int value = std::stoi(line.substr(eq + 1));
      if (key == "X") win_x_ = value;
      if (key == "Y") win_y_ = value;
      if (key == "WIDTH") win_w_ = value;
      if (key == "HEIGHT") win_h_ = value;
    }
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
  // Answers the message box that shows now with Enter (its first button).
  void answer_box() {
    const std::string box = window("WTARNEL");
    ASSERT_FALSE(box.empty()) << "no message box";
    keys(box, {"Return"});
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
  Rgb pixel(const Picture& p, int du_x, int du_y) const {
    return p.at(win_x_ + px(du_x), win_y_ + py(du_y));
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
  measure(main);

  // The main dialog: white list boxes, grey buttons, the black root
  // window around it.
  {
    const Picture shot = screenshot("main-dialog");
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
  }

  // A second instance ends at once, with status 0 and no window.
  {
    auto second = start_wtarnel();
    EXPECT_EQ(second->wait(10000), 0);
  }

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
  answer_box();
  ASSERT_TRUE(eventually([&] { return runs().size() == 1; }));
  EXPECT_EQ(runs()[0], tree.path("root/gamma"));

  // Options > Minimized: the list run's terminals start iconified.
  keys(main, {"alt+o", "Down", "Down", "Return"});

  // Backup from List: each entry in turn, the next only once the previous
  // tarnel has ended.
  click(main, 120, 192);
  answer_box();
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
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(runs().size(), 2u) << "the next entry started before the first ended";
  release(2);
  ASSERT_TRUE(eventually([&] { return runs().size() == 3; }));
  release(3);
  ASSERT_TRUE(eventually([&] { return runs().size() == 4; }));
  release(4);
  answer_box();  // Backup finished, No problems encountered.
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
  answer_box();
  answer_box();
  EXPECT_EQ(runs().size(), 4u);

  // Exit ends the program with status 0.
  click(main, 190, 192);
  EXPECT_EQ(wtarnel->wait(10000), 0);
}

TEST_F(WindowTest, ACrashedInstanceDoesNotKeepTheLock) {
  auto first = start_wtarnel();
  ASSERT_FALSE(window(kMain).empty());
  first->kill_hard();
  auto second = start_wtarnel();
  const std::string main = window(kMain);
  ASSERT_FALSE(main.empty()) << "the lock of a dead instance was not taken over";
  EXPECT_EQ(second->wait(500), -1);
  measure(main);
  click(main, 190, 192);  // Exit
  EXPECT_EQ(second->wait(10000), 0);
}

}  // namespace
