// The exception tree: the run-time class name and ancestry survive catching by a
// base class, storing a copy and raising it again.
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/ScopeExit.h"

#include <gtest/gtest.h>
#include <functional>
#include <memory>

namespace {

struct ClassCase {
    const char* className;
    std::function<void()> raise;
    std::vector<const char*> ancestors; // besides itself and Exception
    std::vector<const char*> notAncestors;
};

TEST(ExceptionTree, ClassNameAndAncestryThroughTheBase) {
    const ClassCase cases[] = {
        {"EAbort", [] { Abort(); }, {}, {"EDatabaseError"}},
        {"EDatabaseError", [] { throw EDatabaseError(QStringLiteral("x")); }, {}, {"EConvertError"}},
        {"EConvertError", [] { throw EConvertError(QStringLiteral("x")); }, {}, {"EVariantError"}},
        {"EVariantTypeCastError",
         [] { throw EVariantTypeCastError(QStringLiteral("x")); },
         {"EVariantError"},
         {"EConvertError"}},
        {"EOutOfMemory", [] { throw EOutOfMemory(QStringLiteral("x")); }, {}, {"EOutOfResources"}},
        {"EOutOfResources", [] { throw EOutOfResources(QStringLiteral("x")); }, {}, {"EOutOfMemory"}},
        {"EInOutError", [] { throw EInOutError(QStringLiteral("x")); }, {}, {"EOSError"}},
        {"EZeroDivide", [] { throw EZeroDivide(QStringLiteral("x")); }, {"EMathError", "EExternal"}, {"EIntError"}},
        {"EOleException", [] { throw EOleException(QStringLiteral("x")); }, {"EOleSysError", "EOleError"}, {}},
        {"Exception", [] { throw Exception(QStringLiteral("x")); }, {}, {"EAbort"}},
    };
    for (const ClassCase& c : cases) {
        SCOPED_TRACE(c.className);
        try {
            c.raise();
            ADD_FAILURE() << "nothing raised";
        } catch (const Exception& e) {
            EXPECT_EQ(e.ClassName(), QString::fromLatin1(c.className));
            EXPECT_TRUE(e.InheritsFrom(QString::fromLatin1(c.className).toLower())) << "names compare ignoring case";
            EXPECT_TRUE(e.InheritsFrom(QStringLiteral("Exception")));
            for (const char* a : c.ancestors) EXPECT_TRUE(e.InheritsFrom(QString::fromLatin1(a))) << a;
            for (const char* a : c.notAncestors) EXPECT_FALSE(e.InheritsFrom(QString::fromLatin1(a))) << a;

            // A stored copy keeps the class and raises as that class again.
            const std::unique_ptr<Exception> copy(e.Clone());
            EXPECT_EQ(copy->ClassName(), e.ClassName());
            EXPECT_EQ(copy->Message, e.Message);
            try {
                copy->Raise();
            } catch (const Exception& again) {
                EXPECT_EQ(again.ClassName(), e.ClassName());
            }
        }
    }
}

TEST(ExceptionTree, WhatGivesTheMessageAndAbortIsCaughtAsException) {
    try {
        throw EDatabaseError(QStringLiteral("Campo 'NOM_EMPR' no encontrado"));
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Campo 'NOM_EMPR' no encontrado");
    }
    EXPECT_THROW(Abort(), EAbort);
    EXPECT_THROW(Abort(), Exception);
}

// The scope-exit helper: the cleanup runs once on every way out of the scope,
// unless dismissed; a cleanup that fails while an error leaves the scope does
// not hide that error (nor end the program).
TEST(ScopeExitTest, CleanupOnEveryWayOut) {
    struct Case {
        const char* name;
        bool bodyThrows;
        bool cleanupThrows;
        bool dismiss;
        int runs;
        QString caught; // message that reaches the caller, empty for none
    };
    const Case cases[] = {
        {"normal exit", false, false, false, 1, QString()},
        {"error in the body", true, false, false, 1, QStringLiteral("cuerpo")},
        {"dismissed", false, false, true, 0, QString()},
        {"dismissed, then an error", true, false, true, 0, QStringLiteral("cuerpo")},
        {"cleanup fails on a normal exit", false, true, false, 1, QStringLiteral("limpieza")},
        {"cleanup fails while the body's error leaves", true, true, false, 1, QStringLiteral("cuerpo")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int runs = 0;
        QString caught;
        try {
            auto guard = ScopeExit([&] {
                ++runs;
                if (c.cleanupThrows) throw Exception(QStringLiteral("limpieza"));
            });
            if (c.dismiss) guard.Dismiss();
            if (c.bodyThrows) throw Exception(QStringLiteral("cuerpo"));
        } catch (const Exception& e) {
            caught = e.Message;
        }
        EXPECT_EQ(runs, c.runs);
        EXPECT_EQ(caught, c.caught);
    }
}

// A guard that was moved from runs nothing; the one it moved to runs once.
TEST(ScopeExitTest, MovedGuardRunsOnce) {
    int runs = 0;
    {
        auto first = ScopeExit([&] { ++runs; });
        auto second = std::move(first);
    }
    EXPECT_EQ(runs, 1);
}

} // namespace
