// The built-in desktop: a plausible working session that every program can start on.
#include "platform/sim/default_scene.h"

namespace orv::sim {

// Supplies the whole starting desktop as one JSON text: the display, grants, session, pointer,
// running apps, windows, front app and installed bundles. The parts refer to each other by value:
// a window names its app by pid, "front" is a pid, and apps and bundles share bundle ids and
// paths, so a change to one must be carried to the others. Calendar, Terminal and Chat are listed
// only as bundles, with launch entries, and so aren't among the running apps. The pointer is to a
// string literal: it stays valid for the whole run and must not be freed.
const char* defaultSceneJson() {
  // The text ends only at the closing delimiter, so quotes need no escaping and the \n in the
  // note's value reaches the JSON parser as an escape. C++ comments can't go inside; they would
  // become part of the text. Frames use display coordinates, not window ones: window 101 starts at
  // x 120, and so does its toolbar. Numbers must agree: the visible frame ends at 25 + 887 = 912,
  // where the Dock begins, and the row added by New Note sits at 206 + 56 = 262, just below the
  // last one. Each "target" must match an "identifier", such as note-count.
  return R"json({
  "os_version": "14.5.0",
  "displays": [
    {"id": 1, "bounds": {"x": 0, "y": 0, "width": 1512, "height": 982},
     "pixel_width": 3024, "pixel_height": 1964,
     "visible_frame": {"x": 0, "y": 25, "width": 1512, "height": 887}}
  ],
  "grants": {"accessibility": true, "screen_recording": true, "listen_event": true},
  "session": {"kCGSSessionOnConsoleKey": true, "kCGSSessionUserNameKey": "user"},
  "pointer": {"x": 700, "y": 450},
  "apps": [
    {"pid": 150, "bundle_id": "com.apple.loginwindow", "name": "loginwindow",
     "bundle_path": "/System/Library/CoreServices/loginwindow.app",
     "executable_path": "/System/Library/CoreServices/loginwindow.app/Contents/MacOS/loginwindow",
     "activation_policy": "accessory"},
    {"pid": 210, "bundle_id": "com.apple.finder", "name": "Finder",
     "bundle_path": "/System/Library/CoreServices/Finder.app",
     "executable_path": "/System/Library/CoreServices/Finder.app/Contents/MacOS/Finder"},
    {"pid": 211, "bundle_id": "com.apple.dock", "name": "Dock",
     "bundle_path": "/System/Library/CoreServices/Dock.app",
     "executable_path": "/System/Library/CoreServices/Dock.app/Contents/MacOS/Dock",
     "activation_policy": "accessory"},
    {"pid": 420, "bundle_id": "com.apple.Safari", "name": "Safari",
     "bundle_path": "/Applications/Safari.app",
     "executable_path": "/Applications/Safari.app/Contents/MacOS/Safari",
     "menu_bar": {"role": "AXMenuBar", "children": [
       {"role": "AXMenuBarItem", "title": "Apple", "actions": ["AXPress", "AXCancel"]},
       {"role": "AXMenuBarItem", "title": "Safari", "actions": ["AXPress", "AXCancel"]},
       {"role": "AXMenuBarItem", "title": "File", "actions": ["AXPress", "AXCancel"]},
       {"role": "AXMenuBarItem", "title": "Edit", "actions": ["AXPress", "AXCancel"]},
       {"role": "AXMenuBarItem", "title": "View", "actions": ["AXPress", "AXCancel"]}
     ]}},
    {"pid": 433, "bundle_id": "com.apple.TextEdit", "name": "TextEdit",
     "bundle_path": "/System/Applications/TextEdit.app",
     "executable_path": "/System/Applications/TextEdit.app/Contents/MacOS/TextEdit"},
    {"pid": 450, "bundle_id": "com.apple.systempreferences", "name": "System Settings",
     "bundle_path": "/System/Applications/System Settings.app",
     "executable_path": "/System/Applications/System Settings.app/Contents/MacOS/System Settings"},
    {"pid": 460, "bundle_id": "com.apple.Notes", "name": "Notes",
     "bundle_path": "/System/Applications/Notes.app",
     "executable_path": "/System/Applications/Notes.app/Contents/MacOS/Notes",
     "menu_bar": {"role": "AXMenuBar", "children": [
       {"role": "AXMenuBarItem", "title": "Apple", "actions": ["AXPress", "AXCancel"]},
       {"role": "AXMenuBarItem", "title": "Notes", "actions": ["AXPress", "AXCancel"], "children": [
         {"role": "AXMenu", "children": [
           {"role": "AXMenuItem", "title": "About Notes", "actions": ["AXPress"]},
           {"role": "AXMenuItem", "title": "Quit Notes", "actions": ["AXPress"]}]}]},
       {"role": "AXMenuBarItem", "title": "File", "actions": ["AXPress", "AXCancel"], "children": [
         {"role": "AXMenu", "children": [
           {"role": "AXMenuItem", "title": "New Note", "actions": ["AXPress"]},
           {"role": "AXMenuItem", "title": "New Folder", "actions": ["AXPress"]}]}]},
       {"role": "AXMenuBarItem", "title": "Edit", "actions": ["AXPress", "AXCancel"]},
       {"role": "AXMenuBarItem", "title": "Format", "actions": ["AXPress", "AXCancel"]},
       {"role": "AXMenuBarItem", "title": "View", "actions": ["AXPress", "AXCancel"]},
       {"role": "AXMenuBarItem", "title": "Window", "actions": ["AXPress", "AXCancel"]},
       {"role": "AXMenuBarItem", "title": "Help", "actions": ["AXPress", "AXCancel"]}
     ]}},
    {"pid": 480, "bundle_id": "org.orv.hub", "name": "Hub",
     "bundle_path": "/Applications/Hub.app",
     "executable_path": "/Applications/Hub.app/Contents/MacOS/Hub"}
  ],
  "windows": [
    {"number": 11, "pid": 211, "title": "Dock", "layer": 20, "fill": 3949136,
     "bounds": {"x": 0, "y": 912, "width": 1512, "height": 70}},
    {"number": 101, "pid": 420, "title": "Example Domain", "fill": 11127016,
     "bounds": {"x": 120, "y": 60, "width": 1200, "height": 800},
     "children": [
       {"role": "AXToolbar", "frame": {"x": 120, "y": 60, "width": 1200, "height": 52}, "children": [
         {"role": "AXButton", "description": "Back", "actions": ["AXPress"],
          "frame": {"x": 210, "y": 72, "width": 40, "height": 28}},
         {"role": "AXTextField", "subrole": "AXSearchField", "description": "Smart Search Field",
          "value": "example.com", "settable": ["AXValue", "AXFocused"],
          "frame": {"x": 400, "y": 72, "width": 500, "height": 28}}
       ]},
       {"role": "AXGroup", "frame": {"x": 120, "y": 112, "width": 1200, "height": 748}, "children": [
         {"role": "AXScrollArea", "frame": {"x": 120, "y": 112, "width": 1200, "height": 748}, "children": [
           {"role": "AXWebArea", "title": "Example Domain", "url": "https://example.com/",
            "frame": {"x": 120, "y": 112, "width": 1200, "height": 748}, "children": [
             {"role": "AXHeading", "title": "Example Domain",
              "frame": {"x": 160, "y": 150, "width": 400, "height": 40}},
             {"role": "AXStaticText",
              "value": "This domain is for use in illustrative examples in documents.",
              "frame": {"x": 160, "y": 210, "width": 800, "height": 40}},
             {"role": "AXLink", "title": "More information...",
              "url": "https://www.iana.org/domains/example", "actions": ["AXPress"],
              "frame": {"x": 160, "y": 270, "width": 150, "height": 20}}
           ]}
         ]}
       ]}
     ]},
    {"number": 104, "pid": 480, "title": "Hub", "fill": 14009066,
     "bounds": {"x": 900, "y": 100, "width": 560, "height": 700},
     "children": [
       {"role": "AXTextArea", "description": "Message", "value": "", "settable": ["AXValue", "AXFocused"],
        "frame": {"x": 920, "y": 720, "width": 520, "height": 60}},
       {"role": "AXButton", "title": "Send", "actions": ["AXPress"],
        "frame": {"x": 1380, "y": 740, "width": 60, "height": 24}}
     ]},
    {"number": 102, "pid": 433, "title": "Untitled", "fill": 15985619,
     "bounds": {"x": 300, "y": 200, "width": 700, "height": 500},
     "children": [
       {"role": "AXScrollArea", "frame": {"x": 300, "y": 228, "width": 700, "height": 472}, "children": [
         {"role": "AXTextArea", "value": "", "focused": true, "text_field": {},
          "settable": ["AXValue", "AXFocused", "AXSelectedTextRange"],
          "attributes": {"AXSelectedTextRange": {"location": 0, "length": 0}},
          "frame": {"x": 300, "y": 228, "width": 700, "height": 472}}
       ]}
     ]},
    {"number": 103, "pid": 450, "title": "Privacy & Security", "fill": 13358044,
     "bounds": {"x": 200, "y": 120, "width": 715, "height": 650},
     "children": [
       {"role": "AXSplitGroup", "frame": {"x": 200, "y": 148, "width": 715, "height": 622}, "children": [
         {"role": "AXOutline", "description": "Sidebar",
          "frame": {"x": 200, "y": 148, "width": 215, "height": 622}, "children": [
           {"role": "AXRow", "selected": false, "frame": {"x": 200, "y": 160, "width": 215, "height": 28},
            "children": [{"role": "AXStaticText", "value": "General",
                          "frame": {"x": 230, "y": 164, "width": 150, "height": 20}}]},
           {"role": "AXRow", "selected": true, "frame": {"x": 200, "y": 188, "width": 215, "height": 28},
            "children": [{"role": "AXStaticText", "value": "Privacy & Security",
                          "frame": {"x": 230, "y": 192, "width": 150, "height": 20}}]}
         ]},
         {"role": "AXGroup", "frame": {"x": 415, "y": 148, "width": 500, "height": 622}, "children": [
           {"role": "AXButton", "title": "Accessibility", "actions": ["AXPress"],
            "frame": {"x": 435, "y": 180, "width": 460, "height": 32}},
           {"role": "AXButton", "title": "Screen & System Audio Recording", "actions": ["AXPress"],
            "frame": {"x": 435, "y": 216, "width": 460, "height": 32}}
         ]}
       ]}
     ]},
    {"number": 105, "pid": 460, "title": "Notes", "fill": 16181153,
     "bounds": {"x": 160, "y": 90, "width": 980, "height": 640},
     "children": [
       {"role": "AXButton", "subrole": "AXCloseButton", "actions": ["AXPress"],
        "frame": {"x": 172, "y": 100, "width": 14, "height": 16}},
       {"role": "AXButton", "subrole": "AXMinimizeButton", "actions": ["AXPress"],
        "frame": {"x": 192, "y": 100, "width": 14, "height": 16}},
       {"role": "AXButton", "subrole": "AXZoomButton", "actions": ["AXPress"],
        "frame": {"x": 212, "y": 100, "width": 14, "height": 16}},
       {"role": "AXToolbar", "frame": {"x": 160, "y": 90, "width": 980, "height": 52}, "children": [
         {"role": "AXButton", "description": "New Note", "actions": ["AXPress"],
          "frame": {"x": 560, "y": 102, "width": 30, "height": 28},
          "on_action": {"AXPress": [
            {"add_to_window": {"role": "AXRow", "selected": true,
              "frame": {"x": 360, "y": 262, "width": 260, "height": 56},
              "children": [{"role": "AXCell", "children": [
                {"role": "AXStaticText", "value": "New Note",
                 "frame": {"x": 380, "y": 268, "width": 220, "height": 20}}]}]}},
            {"set": {"AXSelected": false}, "target": "note-shopping"},
            {"set": {"AXValue": "3 notes"}, "target": "note-count"}]}},
         {"role": "AXButton", "description": "Delete", "actions": ["AXPress"],
          "frame": {"x": 600, "y": 102, "width": 30, "height": 28}},
         {"role": "AXMenuButton", "description": "Format", "actions": ["AXPress", "AXShowMenu"],
          "frame": {"x": 640, "y": 102, "width": 40, "height": 28}},
         {"role": "AXCheckBox", "description": "Checklist", "value": 0, "actions": ["AXPress"],
          "frame": {"x": 690, "y": 102, "width": 30, "height": 28},
          "on_action": {"AXPress": [{"set": {"AXValue": 1}}]}},
         {"role": "AXGroup", "frame": {"x": 900, "y": 102, "width": 220, "height": 28}, "children": [
           {"role": "AXTextField", "subrole": "AXSearchField", "description": "Search", "value": "",
            "placeholder": "Search", "settable": ["AXValue", "AXFocused"], "actions": ["AXPress", "AXCancel"],
            "frame": {"x": 900, "y": 102, "width": 220, "height": 28}}]}
       ]},
       {"role": "AXSplitGroup", "frame": {"x": 160, "y": 142, "width": 980, "height": 588}, "children": [
         {"role": "AXScrollArea", "frame": {"x": 160, "y": 142, "width": 200, "height": 588}, "children": [
           {"role": "AXOutline", "description": "Folders",
            "frame": {"x": 160, "y": 142, "width": 200, "height": 588}, "children": [
             {"role": "AXRow", "selected": true, "frame": {"x": 160, "y": 150, "width": 200, "height": 28},
              "children": [{"role": "AXStaticText", "value": "All iCloud",
                            "frame": {"x": 190, "y": 154, "width": 140, "height": 20}}]},
             {"role": "AXRow", "frame": {"x": 160, "y": 178, "width": 200, "height": 28},
              "children": [{"role": "AXStaticText", "value": "Recipes",
                            "frame": {"x": 190, "y": 182, "width": 140, "height": 20}}]}
           ]}]},
         {"role": "AXScrollArea", "frame": {"x": 360, "y": 142, "width": 260, "height": 588}, "children": [
           {"role": "AXTable", "description": "Notes",
            "frame": {"x": 360, "y": 142, "width": 260, "height": 588}, "children": [
             {"role": "AXRow", "identifier": "note-shopping", "selected": true,
              "frame": {"x": 360, "y": 150, "width": 260, "height": 56},
              "children": [{"role": "AXCell", "children": [
                {"role": "AXStaticText", "value": "Shopping list",
                 "frame": {"x": 380, "y": 156, "width": 220, "height": 20}}]}]},
             {"role": "AXRow", "frame": {"x": 360, "y": 206, "width": 260, "height": 56},
              "children": [{"role": "AXCell", "children": [
                {"role": "AXStaticText", "value": "Trip ideas",
                 "frame": {"x": 380, "y": 212, "width": 220, "height": 20}}]}]}
           ]},
           {"role": "AXStaticText", "identifier": "note-count", "value": "2 notes",
            "frame": {"x": 380, "y": 700, "width": 220, "height": 20}}]},
         {"role": "AXScrollArea", "frame": {"x": 620, "y": 142, "width": 520, "height": 588}, "children": [
           {"role": "AXTextArea", "description": "Note", "value": "Shopping list\n- bread\n- apples",
            "text_field": {}, "settable": ["AXValue", "AXFocused", "AXSelectedTextRange"],
            "attributes": {"AXSelectedTextRange": {"location": 0, "length": 0}},
            "frame": {"x": 640, "y": 160, "width": 480, "height": 540}}]}
       ]}
     ]},
    {"number": 10, "pid": 210, "title": "", "layer": -2147483603, "ax": false,
     "bounds": {"x": 0, "y": 0, "width": 1512, "height": 982}}
  ],
  "front": 420,
  "bundles": [
    {"path": "/System/Library/CoreServices/loginwindow.app", "bundle_id": "com.apple.loginwindow"},
    {"path": "/System/Library/CoreServices/Finder.app", "bundle_id": "com.apple.finder"},
    {"path": "/System/Library/CoreServices/Dock.app", "bundle_id": "com.apple.dock"},
    {"path": "/Applications/Safari.app", "bundle_id": "com.apple.Safari"},
    {"path": "/System/Applications/TextEdit.app", "bundle_id": "com.apple.TextEdit"},
    {"path": "/System/Applications/System Settings.app", "bundle_id": "com.apple.systempreferences"},
    {"path": "/System/Applications/Notes.app", "bundle_id": "com.apple.Notes"},
    {"path": "/Applications/Hub.app", "bundle_id": "org.orv.hub"},
    {"path": "/System/Applications/Calendar.app", "bundle_id": "com.apple.iCal", "launch": {"delay_ms": 300,
     "window": {"title": "Calendar", "fill": 15254724, "bounds": {"x": 160, "y": 90, "width": 1000, "height": 700}}}},
    {"path": "/System/Applications/Utilities/Terminal.app", "bundle_id": "com.apple.Terminal",
     "launch": {"window": {"title": "Terminal", "fill": 2829099, "bounds": {"x": 200, "y": 200, "width": 640, "height": 400}}}},
    {"path": "/Applications/Chat.app", "bundle_id": "com.example.chat",
     "frameworks": ["Electron Framework.framework"],
     "launch": {"delay_ms": 200, "window_after_ms": 800,
                "window": {"title": "Chat", "fill": 12904656, "bounds": {"x": 240, "y": 120, "width": 900, "height": 640}}}}
  ]
})json";
}

}  // namespace orv::sim
