// The opener's own page script: a "_blank" link, or one clicked with Ctrl or Shift,
// goes to the opener's page command instead of the web view.
(function () {
  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var path = typeof event.composedPath === 'function' ? event.composedPath() : [];
    var link = null;
    for (var i = 0; i < path.length; i++) {
      if (path[i] instanceof HTMLAnchorElement) {
        link = path[i];
        break;
      }
    }
    if (!link || !link.getAttribute('href')) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    var url;
    try {
      url = new URL(link.href);
    } catch (e) {
      return;
    }
    if (['http:', 'https:', 'mailto:', 'tel:'].indexOf(url.protocol) < 0) return;
    event.preventDefault();
    var shell = window.__tarnelShell;
    if (shell) shell.invoke('opener_open_url', { url: url.href }).catch(function () {});
  });
})();
