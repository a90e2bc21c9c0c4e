#pragma once
// Exception hierarchy of the runtime. Every error the system raises derives from
// Exception; ClassName() gives the run-time class name ("EDatabaseError", ...)
// and InheritsFrom() answers class-tree questions by name.
#include <QString>
#include <QByteArray>
#include <exception>

class Exception : public std::exception {
public:
    explicit Exception(const QString& message = QString()) : Message(message) {}
    ~Exception() override = default;

    QString Message;
    int HelpContext = 0;

    virtual QString ClassName() const { return QStringLiteral("Exception"); }
    // True when this object's class is `className` or one of its descendants.
    virtual bool InheritsFrom(const QString& className) const {
        return className.compare(QLatin1String("Exception"), Qt::CaseInsensitive) == 0;
    }
    // Raises a copy of the exact run-time type (used to re-raise a stored error).
    [[noreturn]] virtual void Raise() const { throw *this; }
    virtual Exception* Clone() const { return new Exception(*this); }

    const char* what() const noexcept override {
        m_what = Message.toUtf8();
        return m_what.constData();
    }

private:
    mutable QByteArray m_what;
};

// Declares `Name` deriving from `Base` with its run-time class name.
#define KG_DECLARE_EXCEPTION(Name, Base)                                                                               \
    class Name : public Base {                                                                                         \
    public:                                                                                                            \
        using Base::Base;                                                                                              \
        QString ClassName() const override { return QStringLiteral(#Name); }                                           \
        bool InheritsFrom(const QString& className) const override {                                                   \
            return className.compare(QLatin1String(#Name), Qt::CaseInsensitive) == 0 || Base::InheritsFrom(className); \
        }                                                                                                              \
        [[noreturn]] void Raise() const override { throw *this; }                                                      \
        Exception* Clone() const override { return new Name(*this); }                                                  \
    };

KG_DECLARE_EXCEPTION(EAbort, Exception) // silent: never shown to the user
KG_DECLARE_EXCEPTION(EDatabaseError, Exception)
KG_DECLARE_EXCEPTION(EConvertError, Exception)
KG_DECLARE_EXCEPTION(EVariantError, Exception)
KG_DECLARE_EXCEPTION(EVariantTypeCastError, EVariantError)
KG_DECLARE_EXCEPTION(EVariantBadIndexError, EVariantError)
KG_DECLARE_EXCEPTION(EOutOfMemory, Exception)
KG_DECLARE_EXCEPTION(EOutOfResources, Exception)
KG_DECLARE_EXCEPTION(EInOutError, Exception)
KG_DECLARE_EXCEPTION(EListError, Exception)
KG_DECLARE_EXCEPTION(EStringListError, Exception)
KG_DECLARE_EXCEPTION(EIniFileException, Exception)
KG_DECLARE_EXCEPTION(EOSError, Exception)
KG_DECLARE_EXCEPTION(EExternal, Exception)
KG_DECLARE_EXCEPTION(EAccessViolation, EExternal)
KG_DECLARE_EXCEPTION(EMathError, EExternal)
KG_DECLARE_EXCEPTION(EZeroDivide, EMathError)
KG_DECLARE_EXCEPTION(EInvalidOp, EMathError)
KG_DECLARE_EXCEPTION(EOverflow, EMathError)
KG_DECLARE_EXCEPTION(EIntError, EExternal)
KG_DECLARE_EXCEPTION(EDivByZero, EIntError)
KG_DECLARE_EXCEPTION(ERangeError, EIntError)
KG_DECLARE_EXCEPTION(EIntOverflow, EIntError)
KG_DECLARE_EXCEPTION(EInvalidCast, Exception)
KG_DECLARE_EXCEPTION(EInvalidPointer, Exception)
KG_DECLARE_EXCEPTION(EInvalidOperation, Exception)
KG_DECLARE_EXCEPTION(EComponentError, Exception)
KG_DECLARE_EXCEPTION(EFilerError, Exception)
KG_DECLARE_EXCEPTION(EReadError, EFilerError)
KG_DECLARE_EXCEPTION(EPropertyError, Exception)
KG_DECLARE_EXCEPTION(EOleError, Exception)
KG_DECLARE_EXCEPTION(EOleSysError, EOleError)
KG_DECLARE_EXCEPTION(EOleException, EOleSysError)
KG_DECLARE_EXCEPTION(ENotSupportedException, Exception)

// Raises EAbort: ends the current operation without a message.
[[noreturn]] inline void Abort() { throw EAbort(QStringLiteral("Operation aborted")); }
