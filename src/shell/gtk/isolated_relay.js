// Runs in the isolated world "tarnel" of the top frame only: relays the page's
// calls to the native side with the URL of this document, and the answers back.
(function () {
  var channel = window.webkit.messageHandlers.tarnel;
  document.addEventListener('tarnel:invoke', function (event) {
    var call;
    try {
      call = JSON.parse(event.detail);
    } catch (e) {
      return;
    }
    if (typeof call !== 'object' || call === null) return;
    var message = JSON.stringify({ command: String(call.command), args: call.args, url: location.href });
    channel.postMessage(message).then(function (answer) {
      var reply = JSON.parse(answer);
      reply.id = call.id;
      document.dispatchEvent(new CustomEvent('tarnel:reply', { detail: JSON.stringify(reply) }));
    });
  });
})();
