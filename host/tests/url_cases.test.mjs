// Checks the shared URL table against Node's WHATWG `URL`; url_test.cpp checks the host's
// own parser against the same rows, so the two agree through the table.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

const cases = JSON.parse(readFileSync(new URL('./url_cases.json', import.meta.url), 'utf8'));

for (const { name, input, url } of cases) {
  test(name, () => {
    let parsed = null;
    try {
      const u = new URL(input);
      parsed = { protocol: u.protocol, host: u.host, pathname: u.pathname };
    } catch {
      // Not an absolute URL.
    }
    assert.deepEqual(parsed, url);
  });
}
