#include "app/ui/ActionIcons.h"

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
    {"edit-undo", "09-cancel-changes"},
    {"camera-photo", "10-screen-capture"},
    {"help-about", "11-about"},
    {"document-export", "12-export"},
}};

QIcon OwnIcon(const char* name) {
  static const bool registered = (InitIconResources(), true);
  Q_UNUSED(registered);
  return QIcon(QStringLiteral(":/velk/icons/%1.svg").arg(QLatin1String(name)));
}

}  // namespace

QIcon ActionIcon(ActionPicture picture) {
  const PictureSource& source = kPictures.at(static_cast<size_t>(picture));
  return QIcon::fromTheme(QLatin1String(source.themeName), OwnIcon(source.ownFile));
}

QIcon NavigatorIcon(NavigatorButton button) {
  static const std::array<const char*, 5> kNames{"nav-first", "nav-prior", "nav-next", "nav-last", "nav-delete"};
  return OwnIcon(kNames.at(static_cast<size_t>(button)));
}

}  // namespace velk
