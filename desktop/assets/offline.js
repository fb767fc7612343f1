"use strict";

(() => {
  // The retry location comes from the page's own address and is not
  // trusted: only an http or https location is ever navigated to.
  const retry = new URLSearchParams(window.location.search).get("retry") ?? "";
  const button = document.getElementById("retry");
  if (!button) return;

  button.addEventListener("click", () => {
    if (!/^https?:\/\//.test(retry)) return;
    try {
      window.location.href = retry;
    } catch (_) {
      // A value the engine cannot parse as a URL leaves the page as it is.
    }
  });
})();
