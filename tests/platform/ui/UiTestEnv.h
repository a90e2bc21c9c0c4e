/*
 * Registers, during static initialisation, a gtest environment whose SetUp builds the QApplication
 * before the tests run.
 */
#pragma once
// One QApplication for the whole test program (offscreen unless told otherwise).
#include <QApplication>
#include <gtest/gtest.h>

class UiTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        if (!QApplication::instance()) {
            // QApplication keeps referring to argc and argv, so they must outlive SetUp.
            static int argc = 1;
            static char name[] = "kg_ui_tests";
            static char* argv[] = {name, nullptr};
            m_app = new QApplication(argc, argv);
            QApplication::setStyle(QStringLiteral("Fusion"));
        }
    }
    void TearDown() override {}

private:
    QApplication* m_app = nullptr;
};

// Being inline, this registers once however many sources include the header; gtest owns the
// object.
inline ::testing::Environment* const kUiTestEnvironment = ::testing::AddGlobalTestEnvironment(new UiTestEnvironment);
