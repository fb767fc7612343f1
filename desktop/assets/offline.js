"use strict";

(() => {
  // The retry location comes from the page's own address and is not
  // trusted: only an http or https location is ever navigated to.
  const query = new URLSearchParams(window.location.search);
  const retry = query.get("retry") ?? "";
  // Why the page shows instead of the service's, when the shell knows; shown as text only.
  const reason = query.get("reason");
  const explanation = document.getElementById("explanation");
  const headline = document.getElementById("headline");
  if (reason && explanation) explanation.textContent = reason;
  if (reason && headline) headline.textContent = "Tallowby can't show this page";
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
