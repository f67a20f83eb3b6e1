// The memory a process tree holds, read from /proc: the host, its terminal and WebKit's
// helper processes together.
import { readFileSync, readdirSync } from 'node:fs';

/**
 * Memory in KiB of a process and all its descendants: resident (shared pages counted in every
 * process that maps them) and proportional (shared pages divided among their processes).
 */
export function treeMemory(rootPid) {
  const total = { rss: 0, pss: 0 };
  for (const { rss, pss } of treeProcesses(rootPid)) {
    total.rss += rss;
    total.pss += pss;
  }
  return total;
}

/** The processes of the tree under `rootPid`, each as { pid, name, rss, pss } (KiB). */
export function treeProcesses(rootPid) {
  const parents = new Map();
  const sizes = new Map();
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const status = readFileSync(`/proc/${pid}/status`, 'utf8');
      parents.set(pid, status.match(/^PPid:\s+(\d+)/m)[1]);
      const rss = Number(status.match(/^VmRSS:\s+(\d+)/m)?.[1] ?? 0);
      const pss = rss ? Number(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+)/m)?.[1] ?? 0) : 0;
      sizes.set(pid, { pid: Number(pid), name: status.match(/^Name:\s+(.*)$/m)[1], rss, pss });
    } catch { /* the process ended meanwhile */ }
  }
  const inTree = (pid) => {
    for (let p = pid; p && p !== '0' && p !== '1'; p = parents.get(p)) if (p === String(rootPid)) return true;
    return false;
  };
  return [...sizes].filter(([pid]) => inTree(pid)).map(([, size]) => size);
}

/**
 * Samples the memory of the tree under `rootPid` every `everyMs` ms until `stop()`, keeping
 * the most of each figure seen in `peak` ({ rss, pss }, KiB).
 */
export function peakMemory(rootPid, everyMs) {
  const peak = { rss: 0, pss: 0 };
  const timer = setInterval(() => {
    const now = treeMemory(rootPid);
    peak.rss = Math.max(peak.rss, now.rss);
    peak.pss = Math.max(peak.pss, now.pss);
  }, everyMs);
  return { peak, stop: () => clearInterval(timer) };
}

/** A figure in KiB as whole MiB, for printing. */
export const mib = (kib) => `${(kib / 1024).toFixed(0)} MiB`;
