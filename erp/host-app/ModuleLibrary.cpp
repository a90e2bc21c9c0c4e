#include "erp/host-app/ModuleLibrary.h"

#include <QFile>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <vector>

namespace {

// A counted OLE wide string owned by the host: 32-bit byte length, UTF-16
// characters, two zero bytes; the pointer handed over is the first character.
class THostOleString {
public:
    explicit THostOleString(const QString& text) {
        const auto bytes = static_cast<std::uint32_t>(text.size() * 2);
        m_buffer.resize(2 + text.size() + 1, 0); // 2 units hold the length prefix
        std::memcpy(m_buffer.data(), &bytes, sizeof bytes);
        std::memcpy(m_buffer.data() + 2, text.utf16(), bytes);
    }
    BSTR get() { return m_buffer.data() + 2; }

private:
    std::vector<char16_t> m_buffer;
};

// A null-terminated UTF-16 copy.
class THostWideString {
public:
    explicit THostWideString(const QString& text)
        : m_buffer(reinterpret_cast<const char16_t*>(text.utf16()),
                   reinterpret_cast<const char16_t*>(text.utf16()) + text.size()) {
        m_buffer.push_back(0);
    }
    const char16_t* get() const { return m_buffer.data(); }

private:
    std::vector<char16_t> m_buffer;
};

QString fromOleString(const char16_t* s) {
    if (!s) return {};
    std::uint32_t bytes = 0;
    std::memcpy(&bytes, reinterpret_cast<const char*>(s) - 4, sizeof bytes);
    return QString::fromUtf16(s, static_cast<qsizetype>(bytes / 2));
}

} // namespace

TModuleLibrary::~TModuleLibrary() {
    // The library stays mapped: a module built on Qt keeps types registered
    // with Qt for the life of the process.
}

void* TModuleLibrary::symbol(const char* name, bool required) {
    void* s = dlsym(m_handle, name);
    if (!s && required)
        throw TModuleError(QStringLiteral("La librería \"%1\" no exporta la función %2.")
                               .arg(m_path, QString::fromLatin1(name))
                               .toStdString());
    return s;
}

void TModuleLibrary::OpenRunningProgram() { Open(QString()); }

void TModuleLibrary::Open(const QString& path) {
    if (m_handle) return;
    void* h =
        path.isEmpty() ? dlopen(nullptr, RTLD_NOW) : dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* err = dlerror();
        throw TModuleError(QStringLiteral("No se puede cargar el módulo \"%1\": %2")
                               .arg(path, QString::fromLocal8Bit(err ? err : "?"))
                               .toStdString());
    }
    m_handle = h;
    m_path = path;
    try {
        m_load = reinterpret_cast<LoadFn>(symbol("VtxLoadDll", true));
        m_loadW = reinterpret_cast<LoadWFn>(symbol("VtxLoadDllW", true));
        m_unload = reinterpret_cast<UnloadFn>(symbol("VtxUnLoadDll", true));
        m_resize = reinterpret_cast<ResizeFn>(symbol("CambiarTamano", true));
        m_guidNet = reinterpret_cast<BstrFn>(symbol("getServerGuidNet", false));
    } catch (...) {
        m_handle = nullptr;
        dlclose(h);
        throw;
    }
}

std::uintptr_t TModuleLibrary::Load(std::uintptr_t hostWindow, const THostSession& session, bool useW) {
    if (!m_handle) throw TModuleError("El módulo no está abierto.");
    const QString args[8] = {session.TipoConexion,  session.DatoSesion,     session.Servidor,
                             session.Usuario,       session.Clave,          session.CadenaPermisos(),
                             session.FiltroInicial, session.VersionYFecha()};
    // The entry points raise nothing: a failed load returns no handle.
    THandleVentana form = 0;
    if (useW) {
        std::vector<THostWideString> w;
        w.reserve(8);
        for (const QString& a : args) w.emplace_back(a);
        form = m_loadW(hostWindow, w[0].get(), w[1].get(), w[2].get(), w[3].get(), w[4].get(), w[5].get(), w[6].get(),
                       w[7].get());
    } else {
        std::vector<THostOleString> b;
        b.reserve(8);
        for (const QString& a : args) b.emplace_back(a);
        form = m_load(hostWindow, b[0].get(), b[1].get(), b[2].get(), b[3].get(), b[4].get(), b[5].get(), b[6].get(),
                      b[7].get());
    }
    if (!form) throw TModuleError("El módulo no devolvió la ventana de su forma.");
    m_loaded = true;
    return form;
}

void TModuleLibrary::Resize(int height, int width) {
    if (m_loaded) m_resize(height, width);
}

void TModuleLibrary::Unload() {
    if (!m_loaded) return;
    m_loaded = false;
    m_unload();
}

QString TModuleLibrary::ServerGuidNet() const {
    if (!m_guidNet) return {};
    BSTR s = m_guidNet();
    const QString text = fromOleString(s);
    // The caller frees an OLE string result; its block starts at the length
    // prefix and comes from the C allocator.
    if (s) std::free(reinterpret_cast<char*>(s) - 4);
    return text;
}
