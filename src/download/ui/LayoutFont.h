#pragma once
// The device windows place their controls at fixed pixel positions measured for 11-pixel text (the classic
// dialog font size); the desktop's larger default would clip their captions.
#include <QFont>
#include <QWidget>

namespace velk {

inline void UseLayoutFont(QWidget* form) {
  QFont font = form->font();
  font.setPixelSize(11);
  form->setFont(font);
}

}  // namespace velk
