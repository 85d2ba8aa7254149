/*
 * Builds each table row in the shared textBuffer, copies it to hudText and draws it at once, so
 * both hold the last row afterwards.
 */
#include "overlay/hud.h"

#include "state/settings.h"

// Only row 0 may hold a conversion, since DrawHud passes frameSeconds to that row alone.
const HudLine hudLines[18] = {
    {25, "%.8f"},
    {45, "Pitch Down       - W"},
    {55, "Pitch Up         - S"},
    {65, "Yaw Left         - A"},
    {75, "Yaw Right        - D"},
    {85, "Roll Left        - Q"},
    {95, "Roll Right       - E"},
    {105, "Rotate Dampening - R"},
    {115, "Num Pad"},
    {125, "Thrust Forward   - 8"},
    {135, "Thrust Backward  - 2"},
    {145, "Thrust Left      - 4"},
    {155, "Thrust Right     - 6"},
    {165, "Thrust Up        - 9"},
    {175, "Thrust Down      - 3"},
    {185, "Thrust Dampening - 5"},
    {195, "Left Click       - Warp Mode"},
    {205, "Right Click      - ScreenShot"},
};

void DrawHud() {
    RECT rect;
    for (int i = 0; i < 18; ++i) {
        // Rows from top 105 down start below the bottom of 100; DT_NOCLIP lets them show, as it
        // does text wider than 30 pixels.
        SetRect(&rect, 20, hudLines[i].top, 50, 100);
        // The help texts hold no conversion, so formatting copies them unchanged.
        if (i == 0)
            sprintf_s(textBuffer, 1024, hudLines[i].text, frameSeconds);
        else
            sprintf_s(textBuffer, 1024, hudLines[i].text);
        hudText = textBuffer;
        font->DrawTextA(NULL, hudText.c_str(), -1, &rect, DT_NOCLIP, 0xFFFFFFFF);
    }
}
