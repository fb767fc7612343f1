// The link router run in a small fake page: which clicks it sends to the browser (through the
// page's window-opening function) and which it leaves alone, and its window.open wrapper.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";
import vm from "node:vm";

const SOURCE = readFileSync(new URL("../../desktop/assets/link-router.js", import.meta.url), "utf8");
const PLACEHOLDER = "/*IN_WINDOW_HOST_SUFFIXES*/[]";
const ORIGIN_PLACEHOLDER = '/*SERVICE_ORIGIN*/""';
const SERVICE_ORIGIN = "http://127.0.0.1:8080";
const SUFFIXES = ["tallowby.com", "tallowby.com", "tallowby.dev", "stripe.com", "accounts.google.com"];

class HTMLAnchorElement {
  constructor(attributes = {}) {
    this.attributes = attributes;
  }
  getAttribute(name) {
    return name in this.attributes ? this.attributes[name] : null;
  }
}
class HTMLSpanElement {}

// A page at `location` whose own window.open answers with `openAnswer(url)`.
function makePage({ location = "https://tallowby.com/events/7", openAnswer = () => ({ window: true }) } = {}) {
  const opened = [];
  const listeners = [];
  const window = {
    location: { href: location },
    open(...args) {
      opened.push(args);
      return openAnswer(args[0]);
    },
    addEventListener(type, listener) {
      if (type === "click") listeners.push(listener);
    },
  };
  const context = vm.createContext({ window, URL, HTMLAnchorElement });
  const script = SOURCE.replace(PLACEHOLDER, JSON.stringify(SUFFIXES))
    .replace(ORIGIN_PLACEHOLDER, JSON.stringify(SERVICE_ORIGIN));
  assert.notEqual(script, SOURCE, "the placeholder is in the script");
  vm.runInContext(script, context);
  const click = (path, init = {}) => {
    const event = {
      button: 0,
      metaKey: false,
      ctrlKey: false,
      shiftKey: false,
      altKey: false,
      defaultPrevented: false,
      ...init,
      composedPath: () => path,
      preventDefault() {
        this.defaultPrevented = true;
      },
    };
    for (const listener of listeners) listener(event);
    return event;
  };
  return { window, opened, listeners, click, context, script };
}

const link = (href, attributes = {}) => new HTMLAnchorElement({ href, ...attributes });

test("a plain click on a link to another web site goes to a new window and is cancelled", () => {
  const page = makePage();
  const event = page.click([new HTMLSpanElement(), link("https://example.com/a?b=1")]);
  assert.equal(event.defaultPrevented, true);
  assert.deepEqual(page.opened, [["https://example.com/a?b=1", "_blank", "noopener"]]);
});

test("links that may render inside the window are left to the page", () => {
  for (const href of [
    "https://tallowby.com/events/8",
    "https://live.tallowby.com/x",
    "http://127.0.0.1:8080/dashboard",
    "https://checkout.stripe.com/pay",
    "https://accounts.google.com/o",
    "/events/9",
    "#crew",
  ]) {
    const page = makePage();
    const event = page.click([link(href)]);
    assert.equal(event.defaultPrevented, false, href);
    assert.deepEqual(page.opened, [], href);
  }
});

test("plain http stays inside only on exactly the service's origin", () => {
  for (const href of ["http://tallowby.dev/", "http://tallowby.com/events/8", "http://127.0.0.1:9090/", "http://checkout.stripe.com/"]) {
    const page = makePage();
    page.click([link(href)]);
    assert.deepEqual(page.opened, [[new URL(href).href, "_blank", "noopener"]], href);
  }
});

test("a host that only ends with a suffix's text is another web site", () => {
  for (const href of ["https://eviltallowby.com/", "https://tallowby.com.example.com/", "https://notstripe.com/"]) {
    const page = makePage();
    page.click([link(href)]);
    assert.deepEqual(page.opened, [[new URL(href).href, "_blank", "noopener"]], href);
  }
});

test("relative links resolve against the page's location", () => {
  const page = makePage({ location: "https://example.org/docs/intro" });
  page.click([link("next?x=1")]);
  assert.deepEqual(page.opened, [["https://example.org/docs/next?x=1", "_blank", "noopener"]]);
});

test("clicks the router leaves alone", () => {
  const cases = {
    "command held": [[link("https://example.com/")], { metaKey: true }],
    "control held": [[link("https://example.com/")], { ctrlKey: true }],
    "shift held": [[link("https://example.com/")], { shiftKey: true }],
    "alt held": [[link("https://example.com/")], { altKey: true }],
    "middle button": [[link("https://example.com/")], { button: 1 }],
    "already cancelled": [[link("https://example.com/")], { defaultPrevented: true }],
    "target _blank": [[link("https://example.com/", { target: "_blank" })], {}],
    "named target": [[link("https://example.com/", { target: "side" })], {}],
    "mailto link": [[link("mailto:crew@example.com")], {}],
    "tel link": [[link("tel:+15550100")], {}],
    "javascript link": [[link("javascript:void(0)")], {}],
    "no anchor": [[new HTMLSpanElement()], {}],
    "anchor without href": [[new HTMLAnchorElement({})], {}],
    "unparsable link": [[link("https://exa mple.com/")], {}],
  };
  for (const [name, [path, init]] of Object.entries(cases)) {
    const page = makePage();
    const event = page.click(path, init);
    assert.deepEqual(page.opened, [], name);
    assert.equal(event.defaultPrevented, init.defaultPrevented ?? false, name);
  }
});

test("target _self and the first anchor with a link count", () => {
  const page = makePage();
  page.click([
    new HTMLAnchorElement({ href: "" }),
    link("https://example.com/self", { target: "_self" }),
    link("https://example.com/outer"),
  ]);
  assert.deepEqual(page.opened, [["https://example.com/self", "_blank", "noopener"]]);
});

test("an empty window request that gets no window is retried with about:blank", () => {
  const noWindowForEmpty = (url) => (url === undefined || url === "" ? null : { window: url });
  for (const args of [[], [""], [undefined, "name"], ["", "name", "width=400"]]) {
    const page = makePage({ openAnswer: noWindowForEmpty });
    const result = page.window.open(...args);
    assert.deepEqual(result, { window: "about:blank" }, JSON.stringify(args));
    assert.deepEqual(page.opened.at(-1), ["about:blank", ...args.slice(1)], JSON.stringify(args));
    assert.equal(page.opened.length, 2);
  }
});

test("other window requests are the page's own", () => {
  const page = makePage({ openAnswer: () => null });
  assert.equal(page.window.open("https://example.com/", "_blank", "noopener"), null);
  assert.equal(page.opened.length, 1, "a named URL is never retried");

  const withWindow = makePage({ openAnswer: (url) => ({ window: url }) });
  assert.deepEqual(withWindow.window.open(""), { window: "" });
  assert.equal(withWindow.opened.length, 1, "a window that came back is returned as it is");
});

test("running twice in one page installs the router once", () => {
  const page = makePage();
  vm.runInContext(page.script, page.context);
  assert.equal(page.listeners.length, 1);
  page.click([link("https://example.com/")]);
  assert.equal(page.opened.length, 1);
});
