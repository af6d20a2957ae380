/*
 * The smallest end-to-end run: one script stores 1 + 2 in variable 1000 and quits without error.
 */
#include <gtest/gtest.h>

#include "support/vm_project.h"

using namespace vmtest;

TEST(VmSmoke, AssignsAndQuits) {
  TestProject p;
  p.Int(1000);
  p.Script(0).Label("SYSTEM_START").Assign(V(1000), Bin(I(1), I(2), ExprOp::kAdd)).Quit();
  VmRun run(p);
  ASSERT_TRUE(run.Start()) << run.ErrorText();
  run.Frames(3);
  EXPECT_EQ(run.Int(1000), 3);
  EXPECT_EQ(run.last_error(), 0) << run.ErrorText();
}
