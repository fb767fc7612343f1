// The page side of computer-audio capture run in a small fake page: what it posts to the shell,
// how the shell's answers settle its promises and reach its listeners, and how it is defined.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";
import vm from "node:vm";

const SOURCE = readFileSync(new URL("../../desktop/assets/system-audio.js", import.meta.url), "utf8");

// A page whose shell records every posted body it gets through the function the shell put on the
// window; `channel: false` is a page without it, `frame: true` a sub-frame.
function makePage({ channel = true, existing, frame = false } = {}) {
  const posted = [];
  const listeners = {};
  const window = {
    addEventListener(type, listener) {
      (listeners[type] ??= []).push(listener);
    },
  };
  window.top = frame ? {} : window;
  if (channel) window.tallowbySystemAudio = (body) => posted.push(body);
  if (existing !== undefined) window.tallowbyDesktop = existing;
  const context = vm.createContext({ window, atob, setTimeout, Promise, Error, JSON, Int16Array, Uint8Array });
  vm.runInContext(SOURCE, context);
  const audio = window.tallowbyDesktop?.systemAudio;
  const fire = (type) => (listeners[type] ?? []).forEach((listener) => listener({ type }));
  return { window, audio, posted, fire };
}

// Whether a promise has settled, after the pending reactions ran; values copied out of the page's
// realm.
async function state(promise) {
  let result = "pending";
  promise.then(
    (value) => (result = { resolved: value === undefined ? undefined : JSON.parse(JSON.stringify(value)) }),
    (error) => (result = { rejected: error.message }),
  );
  await new Promise((resolve) => setImmediate(resolve));
  return result;
}

test("the object is frozen, fixed on the window and of version 1", () => {
  const { window, audio } = makePage();
  const descriptor = Object.getOwnPropertyDescriptor(window, "tallowbyDesktop");
  assert.equal(descriptor.writable, false);
  assert.equal(descriptor.enumerable, false);
  assert.equal(descriptor.configurable, false);
  assert.ok(Object.isFrozen(window.tallowbyDesktop));
  assert.ok(Object.isFrozen(audio));
  assert.equal(audio.version, 1);
  assert.equal(audio.sampleRate, 48000);
  assert.equal(audio.channels, 2);
  for (const name of ["start", "listSources", "stop", "onSamples", "onEnded", "_receive"]) {
    assert.equal(typeof audio[name], "function", name);
  }
});

test("nothing is defined without the shell's function or over an existing object", () => {
  assert.equal(makePage({ channel: false }).window.tallowbyDesktop, undefined);
  const existing = { mine: true };
  assert.equal(makePage({ existing }).window.tallowbyDesktop, existing);
});

test("start posts the trimmed source, and a blank or odd one captures everything", () => {
  const { audio, posted } = makePage();
  audio.start({ source: "  org.example.Player " }).catch(() => {});
  audio.start({ source: "   " }).catch(() => {});
  audio.start({ source: 5 }).catch(() => {});
  audio.start().catch(() => {});
  audio.start(null).catch(() => {});
  assert.deepEqual(posted, ["start-app:org.example.Player", "start", "start", "start", "start"]);
});

test("a second start supersedes the first; started resolves the newer one", async () => {
  const { audio } = makePage();
  const first = audio.start();
  const second = audio.start();
  assert.deepEqual(await state(first), { rejected: "Superseded by a newer start" });
  audio._receive("started", "");
  assert.deepEqual(await state(second), { resolved: undefined });
});

test("failed and ended reject a pending start with the reason or their own text", async () => {
  const cases = [
    ["failed", "PipeWire is not running", "PipeWire is not running"],
    ["failed", "", "System audio capture failed"],
    ["ended", "Computer audio moved to another tab", "Computer audio moved to another tab"],
    ["ended", "", "System audio capture ended"],
  ];
  for (const [kind, payload, message] of cases) {
    const { audio } = makePage();
    const start = audio.start();
    audio._receive(kind, payload);
    assert.deepEqual(await state(start), { rejected: message }, `${kind} "${payload}"`);
  }
});

test("samples reach the listeners as 16-bit samples only while running", () => {
  // A tab hands over an Int16Array; a call window base64 text of little-endian 1, -1, 32767.
  const blocks = {
    tab: new Int16Array([1, -1, 32767]),
    "call window": Buffer.from([1, 0, 0xff, 0xff, 0xff, 0x7f]).toString("base64"),
  };
  for (const [where, block] of Object.entries(blocks)) {
    const { audio } = makePage();
    const heard = [];
    const unsubscribe = audio.onSamples((samples) => {
      assert.ok(samples instanceof Int16Array, where);
      heard.push(Array.from(samples));
    });
    audio._receive("samples", block);
    assert.deepEqual(heard, [], `${where}: not running yet`);
    // A "started" this page did not ask for (another frame's start) opens nothing.
    audio._receive("started", "");
    audio._receive("samples", block);
    assert.deepEqual(heard, [], `${where}: no start of its own`);
    audio.start();
    audio._receive("started", "");
    audio._receive("samples", block);
    assert.deepEqual(heard, [[1, -1, 32767]], where);
    unsubscribe();
    audio._receive("samples", block);
    assert.equal(heard.length, 1, where);
    audio.onSamples((samples) => heard.push(Array.from(samples)));
    audio.stop();
    audio._receive("samples", block);
    assert.equal(heard.length, 1, `${where}: after stop`);
  }
});

test("a listener that throws does not keep the others from hearing", () => {
  const { audio } = makePage();
  const heard = [];
  audio.onEnded(() => {
    throw new Error("page bug");
  });
  audio.onEnded((reason) => heard.push(reason));
  audio.start();
  audio._receive("started", "");
  const errors = [];
  const previous = process.listeners("uncaughtException");
  process.removeAllListeners("uncaughtException");
  process.on("uncaughtException", (error) => errors.push(error.message));
  audio._receive("ended", "PipeWire stopped the computer audio recording");
  assert.deepEqual(heard, ["PipeWire stopped the computer audio recording"]);
  return new Promise((resolve) =>
    setTimeout(() => {
      process.removeAllListeners("uncaughtException");
      for (const listener of previous) process.on("uncaughtException", listener);
      assert.deepEqual(errors, ["page bug"]);
      resolve();
    }, 5),
  );
});

test("ended tells the end listeners only of a running capture, with an empty reason as is", () => {
  const { audio } = makePage();
  const heard = [];
  audio.onEnded((reason) => heard.push(reason));
  audio._receive("ended", "not running");
  assert.deepEqual(heard, []);
  audio.start();
  audio._receive("started", "");
  audio._receive("ended", "");
  assert.deepEqual(heard, [""]);
});

test("stop posts only when running or starting, and rejects a pending start", async () => {
  const { audio, posted } = makePage();
  audio.stop();
  assert.deepEqual(posted, []);
  const start = audio.start();
  audio.stop();
  assert.deepEqual(await state(start), { rejected: "Stopped before it started" });
  assert.deepEqual(posted, ["start", "stop"]);
  audio.stop();
  assert.deepEqual(posted, ["start", "stop"]);
  audio.start();
  audio._receive("started", "");
  audio.stop();
  assert.deepEqual(posted, ["start", "stop", "start", "stop"]);
});

test("listSources calls before an answer share it; a bad answer is an empty list", async () => {
  const { audio, posted } = makePage();
  const first = audio.listSources();
  const second = audio.listSources();
  assert.deepEqual(posted, ["sources", "sources"]);
  const list = [{ id: "org.example.Player", name: "Player \u2028\"x\"\n", playing: true }];
  audio._receive("sources", JSON.stringify(list));
  assert.deepEqual(await state(first), { resolved: list });
  assert.deepEqual(await state(second), { resolved: list });
  const third = audio.listSources();
  audio._receive("sources", "{not json");
  assert.deepEqual(await state(third), { resolved: [] });
});

test("leaving the page stops a running capture; unknown kinds are ignored", () => {
  const { audio, posted, fire } = makePage();
  audio._receive("bogus", "x");
  audio.start();
  audio._receive("started", "");
  fire("pagehide");
  assert.deepEqual(posted, ["start", "stop"]);
});

test("the object posts through the shell's function and takes it off the window", () => {
  const { window, audio, posted } = makePage();
  assert.equal(audio.version, 1);
  assert.equal("tallowbySystemAudio" in window, false);
  audio.start({ source: "player-a" });
  audio.listSources();
  assert.deepEqual(posted, ["start-app:player-a", "sources"]);
});

test("a sub-frame gets no object, whatever channel it sees", () => {
  assert.equal(makePage({ frame: true }).window.tallowbyDesktop, undefined);
  const framed = makePage({ frame: true });
  assert.equal(framed.window.tallowbyDesktop, undefined);
  assert.equal(typeof framed.window.tallowbySystemAudio, "function");
});
