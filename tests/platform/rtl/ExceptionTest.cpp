// The exception tree: the run-time class name and ancestry survive catching by a
// base class, storing a copy and raising it again.
#include "platform/rtl/Exceptions.h"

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

} // namespace
