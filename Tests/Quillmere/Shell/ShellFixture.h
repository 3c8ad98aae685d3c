#pragma once

#include "ModelHarness.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace quillmere::test {

// The central model over fakes, for the shell's pieces.
class ShellTest : public ::testing::Test, public ModelHarness {
protected:
    ShellTest() : ModelHarness(700'000'000) {}
};

} // namespace quillmere::test
