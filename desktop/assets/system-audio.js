"use strict";

// window.tallowbyDesktop.systemAudio: lets a service page share what the
// computer plays (everything but the shell itself, or one application alone)
// as 48000 Hz interleaved stereo 16-bit samples. Runs at the start of every
// document in a service page's main frame; requests go to the shell through
// the function "tallowbySystemAudio" that the shell put on the main frame's
// window, and the shell answers through _receive (samples as an Int16Array,
// or in a call window as base64 text). Pages detect features by member, so
// `version` stays 1.
(() => {
  // The call window's browser runs this in every frame; the object is the main frame's alone.
  if (window.top !== window) return;
  const binding = typeof window.tallowbySystemAudio === "function" ? window.tallowbySystemAudio : null;
  if (!binding || window.tallowbyDesktop !== undefined) return;
  // Pages see the object only, never the channel under it.
  delete window.tallowbySystemAudio;

  const post = (body) => binding(body);
  const sampleListeners = new Set();
  const endListeners = new Set();
  let pendingStart = null;
  let pendingSources = [];
  let running = false;

  function takePendingStart() {
    const pending = pendingStart;
    pendingStart = null;
    return pending;
  }

  function subscribe(listeners, listener) {
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
    };
  }

  // A listener that throws neither stops the others nor the shell's call;
  // the error still reaches the console.
  function notify(listeners, value) {
    for (const listener of [...listeners]) {
      try {
        listener(value);
      } catch (error) {
        setTimeout(() => {
          throw error;
        });
      }
    }
  }

  function decodeSamples(payload) {
    const text = atob(payload);
    const bytes = new Uint8Array(text.length - (text.length % 2));
    for (let i = 0; i < bytes.length; i += 1) bytes[i] = text.charCodeAt(i);
    return new Int16Array(bytes.buffer);
  }

  const systemAudio = Object.freeze({
    version: 1,
    sampleRate: 48000,
    channels: 2,

    start(options) {
      const source = options && typeof options.source === "string" ? options.source.trim() : "";
      const superseded = takePendingStart();
      if (superseded) superseded.reject(new Error("Superseded by a newer start"));
      return new Promise((resolve, reject) => {
        pendingStart = { resolve, reject };
        post(source !== "" ? "start-app:" + source : "start");
      });
    },

    listSources() {
      return new Promise((resolve) => {
        pendingSources.push(resolve);
        post("sources");
      });
    },

    stop() {
      if (!running && !pendingStart) return;
      running = false;
      const pending = takePendingStart();
      if (pending) pending.reject(new Error("Stopped before it started"));
      post("stop");
    },

    onSamples(listener) {
      return subscribe(sampleListeners, listener);
    },

    onEnded(listener) {
      return subscribe(endListeners, listener);
    },

    _receive(kind, payload) {
      const text = typeof payload === "string" ? payload : "";
      if (kind === "samples" && payload instanceof Int16Array) {
        if (running) notify(sampleListeners, payload);
        return;
      }
      switch (kind) {
        case "sources": {
          let list;
          try {
            list = JSON.parse(text);
          } catch (_) {
            list = [];
          }
          if (!Array.isArray(list)) list = [];
          const waiting = pendingSources;
          pendingSources = [];
          for (const resolve of waiting) resolve(list);
          break;
        }
        case "samples": {
          if (!running) return;
          let samples;
          try {
            samples = decodeSamples(text);
          } catch (_) {
            return;
          }
          notify(sampleListeners, samples);
          break;
        }
        case "started": {
          // Only the answer to this page's own start: samples never reach its listeners for a
          // capture it did not ask for.
          const pending = takePendingStart();
          if (!pending) break;
          running = true;
          pending.resolve();
          break;
        }
        case "failed": {
          const pending = takePendingStart();
          if (pending) pending.reject(new Error(text || "System audio capture failed"));
          break;
        }
        case "ended": {
          const wasRunning = running;
          running = false;
          const pending = takePendingStart();
          if (pending) pending.reject(new Error(text || "System audio capture ended"));
          if (wasRunning) notify(endListeners, text);
          break;
        }
        default:
          break;
      }
    },
  });

  Object.defineProperty(window, "tallowbyDesktop", {
    value: Object.freeze({ systemAudio }),
    writable: false,
    enumerable: false,
    configurable: false,
  });

  // A page that goes away in the middle of a share does not keep the audio flowing.
  window.addEventListener("pagehide", () => systemAudio.stop());
})();
