#include "app/ui/ActionIcons.h"

#include <QImage>
#include <QPixmap>
#include <array>

// The pictures live in a resource of a static library: register it before the first use.
static void InitIconResources() {
  Q_INIT_RESOURCE(icons);
}

namespace velk {

namespace {

struct PictureSource {
  const char* themeName;
  const char* ownFile;
};

const std::array<PictureSource, kActionPictureCount> kPictures{{
    {"document-new", "00-create"},
    {"document-open", "01-open"},
    {"document-save", "02-save"},
    {"document-save-as", "03-save-as"},
    {"document-close", "04-close"},
    {"application-exit", "05-exit"},
    {"document-print", "06-report"},
    {"network-receive", "07-read-archive"},
    {"edit-delete", "08-delete-all"},
    {"document-revert", "09-revert-to-file"},  // back to the file as saved: no undo arrow
    {"camera-photo", "10-screen-capture"},
    {"help-about", "11-about"},
    {"document-export", "12-export"},
    {"edit-undo", "13-undo"},
    {"edit-redo", "14-redo"},
    {nullptr, "15-summary-report"},  // its own picture, never the printer of "Отчёт"
    {nullptr, "16-limits"},
}};

QIcon OwnIcon(const char* name) {
  static const bool registered = (InitIconResources(), true);
  Q_UNUSED(registered);
  return QIcon(QStringLiteral(":/velk/icons/%1.svg").arg(QLatin1String(name)));
}

}  // namespace

QIcon ImageList(ActionPicture picture) {
  const PictureSource& source = kPictures.at(static_cast<size_t>(picture));
  if (!source.themeName) return OwnIcon(source.ownFile);
  return QIcon::fromTheme(QLatin1String(source.themeName), OwnIcon(source.ownFile));
}

namespace {

// The picture of a button that cannot be pressed: the same shape in a pale grey, so that an enabled and a
// disabled navigator button never look alike (the style's own greying leaves dark grey pictures as they are).
QPixmap Faded(const QPixmap& picture) {
  QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) line[x] = qRgba(176, 176, 176, qAlpha(line[x]) * 3 / 5);
  }
  QPixmap faded = QPixmap::fromImage(image);
  faded.setDevicePixelRatio(picture.devicePixelRatio());
  return faded;
}

}  // namespace

QIcon NavigatorIcon(NavigatorButton button) {
  static const std::array<const char*, 5> kNames{"nav-first", "nav-prior", "nav-next", "nav-last", "nav-delete"};
  const QIcon own = OwnIcon(kNames.at(static_cast<size_t>(button)));
  QIcon icon;
  for (int side : {16, 24, 32}) {
    const QPixmap picture = own.pixmap(QSize(side, side));
    icon.addPixmap(picture, QIcon::Normal);
    icon.addPixmap(picture, QIcon::Active);
    icon.addPixmap(Faded(picture), QIcon::Disabled);
  }
  return icon;
}

}  // namespace velk
