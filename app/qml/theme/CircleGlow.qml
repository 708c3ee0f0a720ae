import QtQuick
import Qt5Compat.GraphicalEffects as Effects

// A soft glow `glowRadius` wide around a circle of the item's size (a face, the logo).
Effects.RectangularGlow {
    cornerRadius: width / 2 + glowRadius
    Accessible.ignored: true
}
