"use strict";

// Where the web engine has no WebRTC, a call page's `new RTCPeerConnection()`
// tells the shell, which offers to open the call where it can run, and then
// fails as an engine without the API does. Runs at the start of every document
// in a service page's main frame; an engine that has WebRTC keeps its own.
(() => {
  const channel = typeof window.tallowbyCalls === "function" ? window.tallowbyCalls : null;
  if (!channel) return;
  // Pages never see the channel under the stand-in.
  delete window.tallowbyCalls;
  if (typeof window.RTCPeerConnection !== "undefined") return;

  function RTCPeerConnection() {
    channel("needs-webrtc");
    throw new DOMException("WebRTC is not available in this web engine", "NotSupportedError");
  }

  Object.defineProperty(window, "RTCPeerConnection", {
    value: RTCPeerConnection,
    writable: true,
    enumerable: false,
    configurable: true,
  });
})();
