// The page's entry point to native commands: window.__tarnelShell.invoke(name, args).
// Calls travel as DOM events on the top document to a script in an isolated world,
// which alone can reach the native side; sub-frames have neither of the two.
(function () {
  var pending = new Map();
  var next = 0;
  document.addEventListener('tarnel:reply', function (event) {
    var reply;
    try {
      reply = JSON.parse(event.detail);
    } catch (e) {
      return;
    }
    var call = pending.get(reply.id);
    if (!call) return;
    pending.delete(reply.id);
    if (reply.ok) call.resolve(reply.value);
    else call.reject(reply.error);
  });
  var shell = Object.freeze({
    invoke: function (command, args) {
      return new Promise(function (resolve, reject) {
        var id = ++next;
        var detail;
        try {
          // Serialised here: a payload holding functions or nodes would never settle.
          detail = JSON.stringify({ id: id, command: String(command), args: args === undefined ? {} : args });
        } catch (e) {
          reject(String(e));
          return;
        }
        pending.set(id, { resolve: resolve, reject: reject });
        document.dispatchEvent(new CustomEvent('tarnel:invoke', { detail: detail }));
      });
    },
  });
  Object.defineProperty(window, '__tarnelShell', { value: shell, enumerable: false });
})();
