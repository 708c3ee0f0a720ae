#pragma once

// Registers the packaged fonts (Bungee, Inter) with the application's font database. Call once,
// after the application object exists and before the first window. False when one is missing
// or unreadable, which is a packaging fault.
bool installFonts();
