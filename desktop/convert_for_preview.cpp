// The preview converters.
#include "desktop/convert_for_preview.h"

#include "desktop/app_directory.h"
#include "desktop/convert_with_engine.h"
#include "platform/cmdline.h"

#include <QFile>
#include <QFileInfo>
#include <dlfcn.h>

namespace {

using ImgDllConvert = int (*)(const char* source, const char* destination);

// ImgDll_Convert of libImgDll.so beside the program, loaded on first use and
// kept (the image library inside is not made to be unloaded); null when the
// library or the function is missing.
ImgDllConvert imgDllConvert() {
  static const ImgDllConvert function = [] {
    const QByteArray path = QFile::encodeName(ApplicationDirectory() + QStringLiteral("/libImgDll.so"));
    void* library = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    return library ? reinterpret_cast<ImgDllConvert>(dlsym(library, "ImgDll_Convert")) : nullptr;
  }();
  return function;
}

}  // namespace

int RunConvertTool(const QString& source, const QString& destination) {
  const QString program = ApplicationDirectory() + QStringLiteral("/_convert");
  if (!QFileInfo(program).isFile()) return 1;
  const std::string line = cmdline_quote_always(QFile::encodeName(program).toStdString()) + " " +
                           cmdline_quote_always(QFile::encodeName(source).toStdString()) + " " +
                           cmdline_quote_always(QFile::encodeName(destination).toStdString());
  return RunAndWait(line);
}

int ConvertForPreview(const QString& source, const QString& destination) {
  // A converter that reports success without writing must not leave the
  // previous preview to be shown in its place.
  QFile::remove(destination);
  if (RunConvertTool(source, destination) == 0 && QFileInfo::exists(destination)) return 1;
  ImgDllConvert convert = imgDllConvert();
  if (!convert) return 0;
  const int written = convert(QFile::encodeName(source).constData(), QFile::encodeName(destination).constData());
  return written > 0 && QFileInfo::exists(destination) ? 1 : 0;
}
