// Node's URL on the same inputs as bench_url: prints {"wpt": ns per URL, "service": ns per URL}.
'use strict';
const fs = require('fs');
const path = require('path');

const [wptPath, servicePath] = process.argv.slice(2);

function wptCases() {
  if (!fs.existsSync(wptPath)) return [];
  return JSON.parse(fs.readFileSync(wptPath, 'utf8'))
    .filter((e) => typeof e === 'object' && !e.failure)
    .map((e) => [e.input, e.base]);
}

function serviceCases() {
  return fs.readFileSync(servicePath, 'utf8').split('\n').filter((l) => l.length > 0).map((l) => [l, null]);
}

// Node's URL may be older than the suite: inputs it rejects are left out of its timing.
function accepted(cases) {
  return cases.filter(([input, base]) => {
    try {
      return base == null ? new URL(input) : new URL(input, base);
    } catch {
      return false;
    }
  });
}

function nsPerUrl(all) {
  const cases = accepted(all);
  if (cases.length === 0) return null;
  let sink = 0;
  const run = () => {
    for (const [input, base] of cases) {
      const url = base == null ? new URL(input) : new URL(input, base);
      sink += url.href.length;
    }
  };
  // Warm up, then time rounds of at least half a second in all.
  for (let i = 0; i < 200; i++) run();
  let rounds = 0;
  const start = process.hrtime.bigint();
  let elapsed = 0n;
  while (elapsed < 500000000n) {
    run();
    rounds++;
    elapsed = process.hrtime.bigint() - start;
  }
  if (sink === 0) console.error('unexpected');
  return Number(elapsed) / (rounds * cases.length);
}

console.log(JSON.stringify({ wpt: nsPerUrl(wptCases()), service: nsPerUrl(serviceCases()) }));
