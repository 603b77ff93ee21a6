#pragma once
// Shared settings of the device windows, which place their controls at fixed pixel positions.
#include <QFont>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace velk {

// The positions are measured for 11-pixel text (the classic dialog font size); the desktop's larger default
// would clip the captions.
inline void UseLayoutFont(QWidget* form) {
  QFont font = form->font();
  font.setPixelSize(11);
  form->setFont(font);
}

// Centres the window on the desktop of its owner rather than over the owner itself.
inline void CenterOnDesktop(QWidget* form) {
  const QWidget* owner = form->parentWidget();
  QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  form->move(screen->availableGeometry().center() - form->rect().center());
}

}  // namespace velk
