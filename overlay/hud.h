// The text overlay: the previous frame's duration in seconds and seventeen lines of key help,
// in the top-left corner, in viewport pixels.
#pragma once

// One overlay line: its top in pixels and the text given to the formatter.
struct HudLine {
    int top;
    const char* text;
};

extern const HudLine hudLines[18];

// Formats and draws the eighteen lines into whatever target the frame renders to.
void DrawHud();
