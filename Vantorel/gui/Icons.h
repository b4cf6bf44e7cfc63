#pragma once

// The app's icons: freedesktop icon-theme names through QIcon::fromTheme,
// with small bundled SVGs where the theme has none, so that a bare machine
// looks right too. Marks whose colour carries meaning (the purple sparkles,
// the orange shield) and the tray icon, which must read on light and dark
// panels alike, are always the bundled ones.

#include <QIcon>

namespace vantorel::icons {

// The tray icon and the empty list's picture ("camera.viewfinder").
QIcon appIcon();
QIcon magnifyingGlass();
QIcon clearField();
QIcon warningShield();
QIcon sparkles();

} // namespace vantorel::icons
