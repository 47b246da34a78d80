// What a screen reader is given of a window: a flat copy of its controls and
// texts, in reading order, made by the window's thread from the same views it
// draws, and handed whole to the accessibility module's thread, which serves
// every question from its latest copy. Plain data: nothing of GLib or ATK.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace velorn::a11y {

enum class Role {
    heading,
    label,
    button,
    combo_box,  // its rows follow it, each with `parent` set
    row,
    password_text,  // its text is never given out
};

struct Extents {
    int x = 0, y = 0, width = 0, height = 0;  // on the screen, in pixels
    friend bool operator==(const Extents&, const Extents&) = default;
};

struct Node {
    // The node's identity across copies: a screen reader keeps its objects,
    // and a text that changes under the same key is the same line.
    std::string key;
    Role role = Role::label;
    std::string name;      // bounded by the window before it is copied here
    bool enabled = true;   // SENSITIVE: the window takes its press or selection now
    bool focused = false;  // the window's keyboard focus is on it
    bool selected = false;
    bool announced = false;  // a change of its name is spoken as it happens
    int parent = -1;         // the index of its combo box, for a row
    // The window's own label of the control ("##main-action"), by which the
    // window finds where it is drawn and whether it has the focus; empty
    // for a text, or a row, whose focus the tree gives itself.
    std::string control;
    Extents extents;
    friend bool operator==(const Node&, const Node&) = default;
};

struct Tree {
    std::string title;    // the frame's name
    bool active = false;  // the window has the focus
    Extents extents;
    std::vector<Node> nodes;
    friend bool operator==(const Tree&, const Tree&) = default;
};

// What the screen reader asked of a node, carried out by the window's thread
// in its next frame as a click.
struct Action {
    enum class Kind { press, select };
    Kind kind = Kind::press;
    std::string key;  // the node's key; for select, the row's
};

// The most rows a combo box gives out: a catalogue of any size stays a tree
// of bounded size.
inline constexpr std::size_t max_rows = 1000;
// The most characters one text request returns.
inline constexpr int max_text_request = 1000;

}  // namespace velorn::a11y
