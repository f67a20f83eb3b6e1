#!/usr/bin/env node
// Takes the screenshots the AppStream metainfo shows, from the real reader: build/velleaf
// opens a small generated book on a virtual display (Xvfb with openbox and a private
// session bus), and each picture is the window's inside, scaled to an 880 x 640 PNG.
//
//   scripts/make-screenshots.mjs [outdir]      (default host/screenshots; build first)
//
// The book is Tao Yuanming's "桃花源记" in a Chinese font that is not embedded, the way many
// Chinese PDFs come, so the pictures also show the reader finding the glyphs.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

import { PdfWriter, addSongFont, ucs2 } from '../tests/fixtures/pdf-writer.mjs';
import {
  ROOT,
  VELLEAF,
  dataFile,
  findWindow,
  launch,
  sleep,
  startDesktop,
  tempUser,
  waitForJson,
  xdotool,
} from '../tests/host/helpers.mjs';

const SIZE = { width: 880, height: 640 };

const TITLE = '桃花源记';
const AUTHOR = '〔东晋〕陶渊明';
const TEXT = [
  '晋太元中，武陵人捕鱼为业。缘溪行，忘路之远近。忽逢桃花林，夹岸数百步，中无杂树，芳草鲜美，落英缤纷。渔人甚异之，复前行，欲穷其林。',
  '林尽水源，便得一山，山有小口，仿佛若有光。便舍船，从口入。初极狭，才通人。复行数十步，豁然开朗。土地平旷，屋舍俨然，有良田、美池、桑竹之属。阡陌交通，鸡犬相闻。其中往来种作，男女衣着，悉如外人。黄发垂髫，并怡然自乐。',
  '见渔人，乃大惊，问所从来。具答之。便要还家，设酒杀鸡作食。村中闻有此人，咸来问讯。自云先世避秦时乱，率妻子邑人来此绝境，不复出焉，遂与外人间隔。问今是何世，乃不知有汉，无论魏晋。此人一一为具言所闻，皆叹惋。余人各复延至其家，皆出酒食。停数日，辞去。此中人语云：“不足为外人道也。”',
  '既出，得其船，便扶向路，处处志之。及郡下，诣太守，说如此。太守即遣人随其往，寻向所志，遂迷，不复得路。',
  '南阳刘子骥，高尚士也，闻之，欣然规往。未果，寻病终。后遂无问津者。',
];

/** Marks that may not begin a line: they hang at the end of the line before, as in print. */
const NO_LINE_START = new Set([...'，。、；：？！”’）》」』〕']);

/** The paragraph's lines of `perLine` characters, indented by two. */
function setLines(para, perLine) {
  const lines = [];
  let line = '　　';
  for (const c of para) {
    if ([...line].length >= perLine && !NO_LINE_START.has(c)) {
      lines.push(line);
      line = '';
    }
    line += c;
  }
  lines.push(line);
  return lines;
}

/** A small book: a title page, then the text set in lines of 18 characters, 14 lines a page. */
function bookPdf() {
  const [W, H, SIZE_PT, PER_LINE, PER_PAGE] = [420, 595, 18, 18, 14];
  const lines = TEXT.flatMap((para) => setLines(para, PER_LINE));
  const pages = [[
    'BT', '/F1 40 Tf', `${(W - 4 * 40) / 2} 380 Td`, `<${ucs2(TITLE)}> Tj`, 'ET',
    'BT', '/F1 16 Tf', `${(W - [...AUTHOR].length * 16) / 2} 320 Td`, `<${ucs2(AUTHOR)}> Tj`, 'ET',
  ]];
  for (let i = 0; i < lines.length; i += PER_PAGE) {
    const ops = ['BT', `/F1 ${SIZE_PT} Tf`, `${SIZE_PT * 1.7} TL`, `48 ${H - 72} Td`];
    for (const line of lines.slice(i, i + PER_PAGE)) ops.push(`<${ucs2(line)}> Tj T*`);
    ops.push('ET', 'BT', '/F1 10 Tf', `${W / 2 - 4} 36 Td`, `<${ucs2(String(pages.length + 1))}> Tj`, 'ET');
    pages.push(ops);
  }

  const pdf = new PdfWriter();
  const catalog = pdf.reserve();
  const pagesNum = pdf.reserve();
  const font = addSongFont(pdf);
  const kids = pages.map((ops) => {
    const content = pdf.stream(ops.join('\n'));
    return pdf.add(`<< /Type /Page /Parent ${pagesNum} 0 R /MediaBox [0 0 ${W} ${H}] ` +
      `/Resources << /Font << /F1 ${font} 0 R >> >> /Contents ${content} 0 R >>`);
  });
  pdf.set(pagesNum, `<< /Type /Pages /Kids [${kids.map((n) => `${n} 0 R`).join(' ')}] /Count ${kids.length} >>`);
  pdf.set(catalog, `<< /Type /Catalog /Pages ${pagesNum} 0 R >>`);
  return pdf.toBuffer(catalog);
}

/**
 * The window's inside, scaled to SIZE: a 256-colour PNG without metadata, about half the
 * bytes of a full-colour one and no visible loss on a page of text and a paper background.
 */
function capture(env, id, file) {
  const raw = `${file}.raw.png`;
  execFileSync('import', ['-window', id, raw], { env: { ...process.env, ...env } });
  execFileSync('convert', [raw, '-resize', `${SIZE.width}x${SIZE.height}!`, '-colors', '256',
    '-strip', '-define', 'png:compression-level=9', `PNG8:${file}`]);
  rmSync(raw);
  console.log(`wrote ${file}`);
}

async function main() {
  const outdir = resolve(process.argv[2] ?? join(ROOT, 'host', 'screenshots'));
  mkdirSync(outdir, { recursive: true });
  const work = mkdtempSync(join(tmpdir(), 'velleaf-shots-'));
  const book = join(work, '桃花源记.pdf');
  writeFileSync(book, bookPdf());

  const desktop = await startDesktop({ wm: true, screen: '1280x1024x24' });
  const user = tempUser();
  const host = launch(VELLEAF, [book], { ...desktop.env, ...user.env });
  try {
    const id = await findWindow(desktop.env);
    const file = dataFile(user);
    const docId = (data) => Object.keys(data.progress ?? {})[0];
    const pageIs = (page) => (d) => d.progress?.[docId(d)]?.page === page;
    await waitForJson(file, pageIs(1), { timeout: 30000, what: 'the book to open' });
    await xdotool(desktop.env, 'windowactivate', '--sync', id);

    // The first page of text, with the top bar called up by the pointer at the top edge.
    await xdotool(desktop.env, 'key', 'Right');
    await waitForJson(file, pageIs(2), { what: 'page 2' });
    await xdotool(desktop.env, 'mousemove', '--window', id, '550', '10');
    // Let the page indicator fade, so the page stands alone under the bar.
    await sleep(3500);
    capture(desktop.env, id, join(outdir, 'reading.png'));

    // The two-page view of pages 2 and 3, the bar slid away.
    await xdotool(desktop.env, 'mousemove', '--window', id, '550', '500');
    await xdotool(desktop.env, 'key', 'd');
    await waitForJson(file, (d) => d.settings?.spread === true, { what: 'the two-page view' });
    await sleep(3500);
    capture(desktop.env, id, join(outdir, 'spread.png'));
  } finally {
    await host.stop();
    user.remove();
    desktop.stop();
    rmSync(work, { recursive: true, force: true });
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
