// The page's entry point to native commands: window.__tarnelShell.invoke(name, args).
// Evaluated to a function that the web-process extension calls with its `send`,
// only in the main world of the main frame; `send` adds the address of this frame's
// document itself, so nothing the page passes can name another one.
(function (send) {
  var shell = Object.freeze({
    invoke: function (command, args) {
      return new Promise(function (resolve, reject) {
        var json;
        try {
          // Serialised here: a payload holding functions or nodes would never settle.
          json = JSON.stringify(args === undefined ? {} : args);
        } catch (e) {
          reject(String(e));
          return;
        }
        send(String(command), json === undefined ? '{}' : json, resolve, reject);
      });
    },
  });
  Object.defineProperty(window, '__tarnelShell', { value: shell, enumerable: false });
})
