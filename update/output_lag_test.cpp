// End-to-end: output into a pipe keeps up with the work. A log followed
// while update runs (tail -f, a pipe into a viewer) shows each status line
// soon after the entry is done, even while update then waits for a long
// time without printing anything.
#include <gtest/gtest.h>

#include <string>

#include "dosutil/testing/session.h"
#include "update/e2e_support.h"

namespace update_test {
namespace {

using testing_support::Session;
using testing_support::Stdio;

class OutputLagTest : public UpdateTree {
 protected:
  testing_support::RunOptions options() const {
    testing_support::RunOptions o;
    o.cwd = tree.path(cwd);
    o.env = {{"DOSDRIVE_C", tree.path("c")}, {"DOSDRIVE_D", tree.path("d")}};
    return o;
  }
};

// Commands typed on a pipe: after the first, update waits for the next
// line with nothing more to print. The status line of the first must
// already be in the pipe then, not held back until the end of the run.
TEST_F(OutputLagTest, StatusLineShowsWhileUpdateWaits) {
  source("src/a.txt", "a");
  Session s(UPDATE_BINARY, {"@*"}, options(), Stdio::kPipes);
  s.type("update a.txt d:\n");
  const std::string line = "a.txt       <a>     no copy found   copy made     <a>";
  EXPECT_TRUE(s.wait_for_out(line, 2500)) << "still buffered after 2.5 s:\n" << s.out();
  s.end_input();
  EXPECT_EQ(s.finish(), 0) << s.err();
  EXPECT_EQ(s.out(),
            "@*> update a.txt d:\r\n \n"
            "Update v2.4b from c:\\src\\a.txt to d:\\\n"
            " \n" +
                line +
                " \n"
                "@*>  \n");
}

}  // namespace
}  // namespace update_test
