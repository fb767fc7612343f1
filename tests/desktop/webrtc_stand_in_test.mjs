// The RTCPeerConnection stand-in of an engine without WebRTC, run in a small fake page.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";
import vm from "node:vm";

const SOURCE = readFileSync(new URL("../../desktop/assets/webrtc-stand-in.js", import.meta.url), "utf8");

function makePage({ channel = true, engine } = {}) {
  const posted = [];
  const window = {};
  if (channel) window.tallowbyCalls = (body) => posted.push(body);
  if (engine) window.RTCPeerConnection = engine;
  const context = vm.createContext({ window, DOMException });
  vm.runInContext(SOURCE, context);
  return { window, posted, context };
}

test("starting a call tells the shell each time and fails as an engine without WebRTC does", () => {
  const { window, posted } = makePage();
  for (let i = 0; i < 2; i += 1) {
    assert.throws(() => new window.RTCPeerConnection({ iceServers: [] }), (error) => {
      assert.equal(error.name, "NotSupportedError");
      assert.equal(error.message, "WebRTC is not available in this web engine");
      return true;
    });
  }
  assert.deepEqual(posted, ["needs-webrtc", "needs-webrtc"]);
  assert.equal(typeof window.RTCPeerConnection, "function");
  assert.equal("tallowbyCalls" in window, false, "the page never sees the channel");
});

test("an engine's own RTCPeerConnection, or a page without the shell's channel, is left alone", () => {
  class Engine {}
  const withEngine = makePage({ engine: Engine });
  assert.equal(withEngine.window.RTCPeerConnection, Engine);
  assert.equal("tallowbyCalls" in withEngine.window, false);
  assert.equal(makePage({ channel: false }).window.RTCPeerConnection, undefined);
});
