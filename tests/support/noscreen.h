// A fixture for tests of the engine alone: every unit as at start-up, no
// screen at all (no backend is set, nothing of the shell is installed), no
// file faults, in a fresh temporary folder.
#pragma once
#include <gtest/gtest.h>

#include "app/startup.h"
#include "support/driver.h"
#include "terminal/osfiles.h"
#include "terminal/screen.h"

namespace kimo::testing {

class NoScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setbackend(nullptr);
    resetstartupstate();
    resetfilehooks();
  }
  void TearDown() override {
    resetfilehooks();
    resetstartupstate();
  }
  TempDir dir;
};

}  // namespace kimo::testing
