#pragma once
// A QApplication for the whole test program, created once before the first test.
#include <QApplication>
#include <gtest/gtest.h>

namespace kgtest {

class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (QApplication::instance()) return;
        static int argc = 1;
        static char name[] = "kg_test";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
};

} // namespace kgtest
