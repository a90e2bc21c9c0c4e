// Form definitions read into a form: the input is one definition, or an ancestor
// and an inherited definition separated by a NUL byte. Every text is either read
// or refused with EReadError (or the Exception a property setter raises); the
// form and all it made are destroyed afterwards.
#include "module/connection/USDCOMConnection.h"
#include "platform/ui/FormReader.h"
#include "platform/ui/Forms.h"

#include <QApplication>
#include <cstdint>
#include <vector>

namespace {
class TFrmFuzz : public TForm {
    KG_DECLARE_CLASS(TFrmFuzz, TForm)
    explicit TFrmFuzz(TComponent* owner = nullptr) : TForm(owner) {}
    void BtnClick(TObject*) { ++Clicks; }
    void EdtKeyPress(TObject*, QChar& key) { key = key.toUpper(); }
    int Clicks = 0;
};
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_ui_formreader";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    RegisterStandardClasses();
    RegisterAppServerClasses();
    RegisterFormClass(QStringLiteral("TFrmFuzz"), QStringLiteral("TForm"));
    KG_REGISTER_HANDLER(TFrmFuzz, BtnClick);
    KG_REGISTER_HANDLER(TFrmFuzz, EdtKeyPress);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    std::vector<std::pair<QString, QString>> texts;
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0) {
        texts.emplace_back(QStringLiteral("TFrmBase.dfm"), QString::fromUtf8(bytes.left(nul)));
        texts.emplace_back(QStringLiteral("TFrmFuzz.dfm"), QString::fromUtf8(bytes.mid(nul + 1)));
    } else {
        texts.emplace_back(QStringLiteral("TFrmFuzz.dfm"), QString::fromUtf8(bytes));
    }
    auto* form = new TFrmFuzz(nullptr);
    try {
        ReadComponentTexts(form, texts);
    } catch (const Exception&) {
        // Refused with the file and line; what was made so far goes with the form.
    }
    delete form;
    return 0;
}
