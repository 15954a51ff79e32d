// The bootstrap script compiled into the program (generated from bootstrap.js and
// desktop_api.js at build time).
#pragma once

namespace scriptlet {

/// JavaScript source; evaluating it yields the bootstrap function (write, finish,
/// compile).
extern const char kBootstrapJS[];

}  // namespace scriptlet
