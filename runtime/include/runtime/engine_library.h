#pragma once
// An engine library loaded at run time by full path, never by a bare name,
// and only when other users cannot have changed it; unloaded when the object
// goes. Both engine bridges load their engine through this class.
#include <QLibrary>
#include <QString>

namespace kiv {

class EngineLibrary {
  public:
    // The full path of the engine file in the system folder: g_sSystemFolder,
    // or $KIVZIP_SYSTEM_DIR when no control set one on this thread. Empty
    // when there is neither.
    static QString DefaultPath(const QString &fileName);

    // Loads the library at path (absolute; a link is judged and loaded as the
    // file it leads to). Throws kiv::KivError with an empty source (the bridge
    // sets its own) when the file is missing, can be written by other users or
    // sits in a folder they can write, or cannot be loaded.
    EngineLibrary(const QString &path, const QString &fileName);
    ~EngineLibrary();
    EngineLibrary(const EngineLibrary &) = delete;
    EngineLibrary &operator=(const EngineLibrary &) = delete;

    // The entry point of that name; throws kiv::KivError when it is missing.
    template <typename Fn>
    Fn Resolve(const char *name) {
        return reinterpret_cast<Fn>(ResolveOrThrow(name));
    }

    // The entry point of that name, or null: for entry points an engine may
    // go without.
    template <typename Fn>
    Fn ResolveOptional(const char *name) {
        return reinterpret_cast<Fn>(m_library.resolve(name));
    }

  private:
    QFunctionPointer ResolveOrThrow(const char *name);

    QLibrary m_library;
    QString m_path;
};

}  // namespace kiv
