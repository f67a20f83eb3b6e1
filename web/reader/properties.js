// Document properties: a small panel (I, btnProperties) with what the PDF says
// of itself and what the file is: title, author, subject, producer, pages,
// page size, PDF version, file size, path, dates and protection. Escape, I
// again or a click elsewhere closes it.

import { PDFDateString } from '../vendor/pdfjs/pdf.min.mjs';
import { $ } from './dom.js';
import { focusStage, makeDialog } from './a11y.js';
import * as state from './state.js';

let box = null;
let list = null;
// The path of the open book, when it was opened by one (set by the opening).
let bookPath = null;
// Each opening of the panel; a slower earlier one does not overwrite a later one.
let shown = 0;

/** Tells the panel the open book's path (null for a file without one). */
export function notePropertiesPath(path) {
  bookPath = path;
}

const MM_PER_PT = 25.4 / 72;

const text = (value) => (typeof value === 'string' && value.trim() ? value.trim() : '—');

/** A PDF date ("D:20260314093000+08'00'") in the reader's local time, or "—". */
function dateText(value) {
  const date = typeof value === 'string' ? PDFDateString.toDateObject(value) : null;
  if (!date || Number.isNaN(date.getTime())) return '—';
  const pad = (n) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())} ` +
    `${pad(date.getHours())}:${pad(date.getMinutes())}`;
}

/** Bytes as the reader reads them: "1.4 MB (1,468,006 字节)". */
function sizeText(bytes) {
  if (!Number.isFinite(bytes)) return '—';
  const units = [['GB', 2 ** 30], ['MB', 2 ** 20], ['KB', 2 ** 10]];
  const [unit, size] = units.find(([, s]) => bytes >= s) ?? ['', 1];
  const short = unit ? `${(bytes / size).toFixed(1)} ${unit}` : `${bytes} 字节`;
  return unit ? `${short}（${bytes.toLocaleString('en-US')} 字节）` : short;
}

/** The first page's size in millimetres, with the paper's name when it is a common one. */
function pageSizeText(view) {
  const [x0, y0, x1, y1] = view;
  const w = Math.round(Math.abs(x1 - x0) * MM_PER_PT);
  const h = Math.round(Math.abs(y1 - y0) * MM_PER_PT);
  const PAPERS = [['A3', 297, 420], ['A4', 210, 297], ['A5', 148, 210], ['B5', 176, 250], ['Letter', 216, 279], ['Legal', 216, 356]];
  const near = (a, b) => Math.abs(a - b) <= 2;
  const paper = PAPERS.find(([, pw, ph]) => (near(w, pw) && near(h, ph)) || (near(w, ph) && near(h, pw)));
  return `${w} × ${h} 毫米${paper ? `（${paper[0]}）` : ''}`;
}

/** What the open document says of itself, as [label, value] rows. */
export async function propertyRows(doc = state.pdfDoc, docId = state.docId, path = bookPath) {
  const [{ info }, permissions, first] = await Promise.all([
    doc.getMetadata(), doc.getPermissions(), doc.getPage(1),
  ]);
  const size = Number(String(docId).slice(String(docId).lastIndexOf('|') + 1));
  // PDF.js names the encryption filter of a protected file; its permissions are null when it grants all.
  const protectedText = info?.EncryptFilterName
    ? `是${permissions ? '（有使用限制）' : ''}`
    : '否';
  return [
    ['标题', text(info?.Title)],
    ['作者', text(info?.Author)],
    ['主题', text(info?.Subject)],
    ['制作程序', text(info?.Producer)],
    ['页数', String(doc.numPages)],
    ['页面大小', pageSizeText(first.view)],
    ['PDF 版本', text(info?.PDFFormatVersion)],
    ['文件大小', sizeText(size)],
    ['路径', path ?? '—'],
    ['创建时间', dateText(info?.CreationDate)],
    ['修改时间', dateText(info?.ModDate)],
    ['加密保护', protectedText],
  ];
}

function build() {
  box = makeDialog('propertiesBox', 'propertiesTitle', '文档属性');
  box.tabIndex = -1;
  list = document.createElement('dl');
  list.className = 'keys-list properties-list';
  const foot = document.createElement('div');
  foot.className = 'keys-foot';
  const hint = document.createElement('span');
  hint.textContent = 'Esc 关闭';
  foot.append(hint);
  box.append(list, foot);
  $('viewport').append(box);
}

export const propertiesOpen = () => box !== null && !box.classList.contains('closed');

export async function openProperties() {
  if (!state.pdfDoc) return;
  if (!box) build();
  const turn = ++shown;
  let rows;
  try {
    rows = await propertyRows();
  } catch (err) {
    console.error('document properties unreadable', err);
    return;
  }
  if (turn !== shown) return;
  list.replaceChildren(...rows.flatMap(([label, value]) => {
    const dt = document.createElement('dt');
    dt.textContent = label;
    const dd = document.createElement('dd');
    dd.textContent = value;
    return [dt, dd];
  }));
  box.classList.remove('closed');
  box.focus();
}

export function closeProperties() {
  shown += 1;
  if (!propertiesOpen()) return;
  box.classList.add('closed');
  focusStage();
}

export function toggleProperties() {
  if (propertiesOpen()) closeProperties();
  else openProperties();
}

// Taken before the reader's own key handling, and only while the panel shows.
function onKeyCapture(e) {
  if (!propertiesOpen()) return;
  const closing = e.key === 'Escape' || (e.key.toLowerCase() === 'i' && !e.ctrlKey && !e.altKey);
  if (closing) {
    e.stopPropagation();
    e.preventDefault();
    closeProperties();
  }
}

function onClickCapture(e) {
  if (!propertiesOpen() || box.contains(e.target) || $('btnProperties').contains(e.target)) return;
  e.stopPropagation();
  e.preventDefault();
  closeProperties();
}

export function bindProperties() {
  document.addEventListener('keydown', onKeyCapture, true);
  document.addEventListener('click', onClickCapture, true);
  $('btnProperties').addEventListener('click', toggleProperties);
}
