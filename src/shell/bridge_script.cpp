/*
 * Holds the JavaScript that gives a page its window.quarnelWindows object, whose functions pass a
 * command name and arguments to the host's invoke and return what it returns.
 */
#include "shell/bridge_script.hpp"

namespace quarnel::shell {

// ES5 only: pages may run it in older engines' compatibility modes.
const std::string& page_bridge_script() {
    // The guard defines nothing where window.__hostInternals is absent, since invoke is read from
    // it at load.
    static const std::string script = R"JS((function () {
  if (typeof window === 'undefined' || !window.__hostInternals) { return; }
  var invoke = window.__hostInternals.invoke;
  window.quarnelWindows = {
    getVersionInfo: function () { return invoke('get_version_info'); },
    installUpdate: function (exeUrl, expectedSha256) {
      return invoke('install_update', { exeUrl: exeUrl, expectedSha256: expectedSha256 || '' });
    },
    cancelUpdate: function () { return invoke('cancel_update'); },
    setChannel: function (channel) { return invoke('set_channel', { channel: channel }); }
  };
})();)JS";
    return script;
}

}  // namespace quarnel::shell
