// The memory a process tree holds, read from /proc: the host, its terminal and WebKit's
// helper processes together.
import { readFileSync, readdirSync } from 'node:fs';

/**
 * Memory in KiB of a process and all its descendants: resident (shared pages counted in every
 * process that maps them) and proportional (shared pages divided among their processes).
 */
export function treeMemory(rootPid) {
  const parents = new Map();
  const sizes = new Map();
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const status = readFileSync(`/proc/${pid}/status`, 'utf8');
      parents.set(pid, status.match(/^PPid:\s+(\d+)/m)[1]);
      const rss = Number(status.match(/^VmRSS:\s+(\d+)/m)?.[1] ?? 0);
      const pss = rss ? Number(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+)/m)?.[1] ?? 0) : 0;
      sizes.set(pid, { rss, pss });
    } catch { /* the process ended meanwhile */ }
  }
  const inTree = (pid) => {
    for (let p = pid; p && p !== '0' && p !== '1'; p = parents.get(p)) if (p === String(rootPid)) return true;
    return false;
  };
  const total = { rss: 0, pss: 0 };
  for (const [pid, { rss, pss }] of sizes) {
    if (!inTree(pid)) continue;
    total.rss += rss;
    total.pss += pss;
  }
  return total;
}
