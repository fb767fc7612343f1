"use strict";

// Keeps links to other web sites out of the shell's windows: a plain click on
// such a link becomes a request for a new window, which the shell hands to the
// user's browser. Runs at the start of every document in a service page's main
// frame; the shell writes the host suffixes that may render inside a window
// in place of the empty array below, and the service's origin in place of the
// empty string: plain http stays inside only on exactly that origin.
(() => {
  if (window.__tallowbyLinkRouter === true) return;
  window.__tallowbyLinkRouter = true;

  const IN_WINDOW_HOST_SUFFIXES = /*IN_WINDOW_HOST_SUFFIXES*/[];
  const SERVICE_ORIGIN = /*SERVICE_ORIGIN*/"";

  // Some callers open an empty window and fill it in later; the engine gives
  // them no window for an empty address, so that case is retried with
  // about:blank, which it does open.
  const pageOpen = window.open;
  window.open = function open(...args) {
    const opened = pageOpen.apply(window, args);
    if (opened) return opened;
    if (args.length > 0 && args[0] !== undefined && String(args[0]) !== "") return opened;
    return pageOpen.apply(window, ["about:blank", ...args.slice(1)]);
  };

  function rendersInWindow(host) {
    return IN_WINDOW_HOST_SUFFIXES.some((suffix) => host === suffix || host.endsWith("." + suffix));
  }

  function linkOf(event) {
    for (const node of event.composedPath()) {
      if (node instanceof HTMLAnchorElement) {
        const href = node.getAttribute("href");
        if (href) return { anchor: node, href };
      }
    }
    return null;
  }

  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0) return;
    if (event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) return;
    const link = linkOf(event);
    if (!link) return;
    const target = link.anchor.getAttribute("target");
    if (target && target !== "_self") return;
    let url;
    try {
      url = new URL(link.href, window.location.href);
    } catch (_) {
      return;
    }
    if (url.protocol !== "http:" && url.protocol !== "https:") return;
    if (url.protocol === "https:" ? rendersInWindow(url.hostname) : url.origin === SERVICE_ORIGIN) return;
    event.preventDefault();
    window.open(url.href, "_blank", "noopener");
  });
})();
