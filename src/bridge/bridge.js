// Tarnel desktop bridge: defines window.tarnel for the web app.
// Injected at document start into the main frame of the main window.
(function () {
  if (window.tarnel) return;

  function invoke(command, args) {
    var shell = window.__tarnelShell;
    if (shell && typeof shell.invoke === 'function') return shell.invoke(command, args || {});
    return Promise.reject(new Error('ponte do app indisponível'));
  }

  function ignore() {}

  var listeners = new Set();

  window.__tarnelUpdateState = function (state) {
    listeners.forEach(function (listener) {
      try {
        listener(state);
      } catch (e) {}
    });
  };

  var platformText = String(navigator.platform || '');
  var platform = /mac/i.test(platformText) ? 'darwin' : /win/i.test(platformText) ? 'win32' : 'linux';

  window.tarnel = {
    desktop: true,
    shell: 'webkit',
    platform: platform,
    scheme: '__TARNEL_SCHEME__',
    openExternal: function (url) {
      invoke('open_external', { url: String(url) }).catch(ignore);
    },
    attention: function () {
      invoke('attention', {}).catch(ignore);
    },
    notify: function (title, body) {
      return invoke('notify', { title: title ? String(title) : 'Tarnel', body: body ? String(body) : '' }).catch(ignore);
    },
    saveFile: function (name, data) {
      return invoke('save_file', { name: String(name), data: String(data) });
    },
    reveal: function (path) {
      invoke('reveal_path', { path: String(path) }).catch(ignore);
    },
    updates: {
      state: function () {
        return invoke('update_state');
      },
      check: function () {
        return invoke('check_updates');
      },
      install: function () {
        return invoke('install_update');
      },
      onChange: function (callback) {
        listeners.add(callback);
        return function () {
          return listeners.delete(callback);
        };
      },
    },
  };

  function absolute(href) {
    try {
      return new URL(href, location.href).href;
    } catch (e) {
      return null;
    }
  }

  function sameSite(href) {
    try {
      return new URL(href, location.href).origin === location.origin;
    } catch (e) {
      return true;
    }
  }

  var nativeOpen = window.open;
  window.open = function (href) {
    if (href && !sameSite(href)) {
      window.tarnel.openExternal(absolute(href));
      return null;
    }
    return nativeOpen.apply(window, arguments);
  };

  document.addEventListener(
    'click',
    function (event) {
      var target = event.target;
      var link = target && typeof target.closest === 'function' ? target.closest('a[href]') : null;
      if (!link || event.defaultPrevented) return;
      var href = link.getAttribute('href');
      if (!href || href.startsWith('#') || href.startsWith('javascript:')) return;
      var same = sameSite(href);
      if (link.target !== '_blank' && same) return;
      event.preventDefault();
      var url = absolute(href);
      if (url === null) return;
      if (same) location.href = url;
      else window.tarnel.openExternal(url);
    },
    true
  );
})();
