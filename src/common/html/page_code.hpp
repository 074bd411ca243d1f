#pragma once
// What a page shows that is not the article's text: media players, and JSON
// data that the page's scripts read. The readers of an article's text pass
// over both.

#include <string_view>

#include "common/html/html.hpp"

namespace zelvo::html {

// Elements that play or embed media: video, audio, object, embed, iframe,
// noembed, noframes, and elements whose class, id or custom name names a
// player: a "player" word beside a media word ("video-player",
// "wistia_player", "vjs-player-skin") or a player's own name ("jwplayer");
// a "player" word alone or with words of its frame ("player",
// "player-container", "player-box") names a player's box, a player only
// when it holds what it plays (a frame, a video, an audio or an embedded
// object): a box of that name around a threat actor's notes is text.
// "threat-player", "key-player-notes" and "multiplayer-notes" name none.
bool is_media_player(Element element);

// A text that is a JSON object or array.
bool is_json_data(std::string_view text);

// Whether the JSON text of `element` is data for the page's scripts, not
// text for the reader: it is hidden from view (the element or an ancestor
// below `root`), or an attribute of the element says it is script data (a
// type naming JSON, or a data attribute named for a script's configuration
// such as "data-config" or "data-props"). The attributes rich editors stamp
// on every block ("data-block-id", "data-pm-slice", "data-nosnippet"), those
// of a widget's look ("data-state", "data-options") and those that hold a
// script's data in their own value ("data-wp-context") say nothing of the
// kind: a decoded configuration shown in such a block is text.
bool is_script_data(Element element, Element root);

}  // namespace zelvo::html
