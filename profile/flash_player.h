// SPDX-License-Identifier: MIT
// The bundled Flash player: the folder ProgramDir/flash, served to pages
// through the box's own URL scheme "vemoflash://player/…", and the script
// that loads it into game pages.
#pragma once

class QWebEngineProfile;
class QWebEnginePage;

namespace box {

inline constexpr char kFlashScheme[] = "vemoflash";

// Registers the scheme with the engine; once, before the application
// object exists.
void RegisterFlashScheme();
// Serves ProgramDir/flash to the profile's pages; once per profile.
void InstallFlashScheme(QWebEngineProfile* profile);
// Makes the page (and its frames) load the player. For game windows; call
// before the page's first load.
void EnableFlashPlayer(QWebEnginePage* page);

}  // namespace box
