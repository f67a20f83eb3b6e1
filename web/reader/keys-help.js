// Keys at a glance: "?" shows a small overlay listing every key and click of
// the reader; Escape, "?" again or a click elsewhere closes it. While it is
// open the reader's keys rest. Its foot holds the reader's animation switch.

import { $ } from './dom.js';
import { focusStage, makeDialog } from './a11y.js';
import { motionOff, toggleMotion } from './motion.js';

// Every key and click, in the order a reader meets them.
export const KEYS = [
  ['→ / ←', '下一页 / 上一页（从右到左的书：← 下一页）'],
  ['空格 ↓ PageDown', '向下一屏；到页底时翻到下一页'],
  ['Shift+空格 ↑ PageUp', '向上一屏；到页顶时翻回上一页'],
  ['滚轮', '翻页；页面放大时先滚动，到页边再滚一下才翻页'],
  ['Home / End', '第一页 / 最后一页'],
  ['点击两侧', '左侧上一页，右侧下一页（从右到左的书相反）'],
  ['点击页面', '局部放大所点的三分之一，再点恢复整页'],
  ['U / M / L', '局部放大上部 / 中部 / 下部，再按恢复'],
  ['Ctrl+滚轮，Ctrl+= / Ctrl+−', '放大 / 缩小'],
  ['Ctrl+0', '适合页面'],
  ['W', '适合宽度'],
  ['Ctrl+G', '跳转页码'],
  ['G', '页面总览：方向键选页，Enter 前往'],
  ['Ctrl+O', '打开 PDF'],
  ['Ctrl+F', '搜索全文'],
  ['Enter / Shift+Enter，F3 / Shift+F3', '下一个 / 上一个搜索结果'],
  ['Alt+← / Alt+→，鼠标侧键', '返回跳转前的位置 / 再前进'],
  ['拖选文字，双击选词，三击选行', '选中文字；Ctrl+C 复制'],
  ['拖选文字后选色', '划线；“添加笔记”写下想法'],
  ['点击划线', '改颜色、写笔记或删除'],
  ['H', '划线与笔记：前往、编辑、删除、导出'],
  ['点击链接', '前往链接所指的页面或网址'],
  ['B', '收藏 / 取消当前页书签'],
  ['D', '单页 / 双页对开'],
  ['T', '阅读方向：从左到右 / 从右到左（随书记住）'],
  ['R', '竖屏翻转'],
  ['N', '页面色调：纸白 · 米黄 · 夜间'],
  ['I', '文档属性'],
  ['Ctrl+P', '打印'],
  ['F11', '全屏'],
  ['Ctrl+W / Ctrl+Q', '关闭窗口 / 退出（先保存阅读进度）'],
  ['Esc', '退出局部放大；关闭面板和对话框'],
  ['?', '按键一览'],
  ['指针移到顶部', '显示工具栏'],
  ['拖入文件', '打开 PDF'],
];

let box = null;
let motionBtn = null;

const motionLabel = () => (motionOff() ? '动画 · 关闭' : '动画 · 开启');

function build() {
  box = makeDialog('keysHelp', 'keysHelpTitle', '按键一览');
  box.tabIndex = -1;
  const list = document.createElement('dl');
  list.className = 'keys-list';
  for (const [keys, effect] of KEYS) {
    const dt = document.createElement('dt');
    dt.textContent = keys;
    const dd = document.createElement('dd');
    dd.textContent = effect;
    list.append(dt, dd);
  }
  const foot = document.createElement('div');
  foot.className = 'keys-foot';
  motionBtn = document.createElement('button');
  motionBtn.type = 'button';
  motionBtn.id = 'btnMotion';
  motionBtn.className = 'bar-btn';
  motionBtn.title = '翻页、面板和提示的动画；系统要求减少动画时总是关闭';
  motionBtn.addEventListener('click', () => {
    toggleMotion();
    motionBtn.textContent = motionLabel();
  });
  const hint = document.createElement('span');
  hint.textContent = 'Esc 关闭';
  foot.append(motionBtn, hint);
  box.append(list, foot);
  $('viewport').append(box);
}

export const keysHelpOpen = () => box !== null && !box.classList.contains('closed');

export function openKeysHelp() {
  if (!box) build();
  motionBtn.textContent = motionLabel();
  box.classList.remove('closed');
  box.focus();
}

export function closeKeysHelp() {
  if (!keysHelpOpen()) return;
  box.classList.add('closed');
  focusStage();
}

export function toggleKeysHelp() {
  if (keysHelpOpen()) closeKeysHelp();
  else openKeysHelp();
}

// Taken before the reader's own key handling, and only while the overlay shows.
function onKeyCapture(e) {
  if (!keysHelpOpen()) return;
  e.stopPropagation();
  if (e.key === 'Escape' || e.key === '?') {
    e.preventDefault();
    closeKeysHelp();
  } else if (!['Tab', 'Enter', ' '].includes(e.key)) {
    e.preventDefault();
  }
}

function onClickCapture(e) {
  if (!keysHelpOpen() || box.contains(e.target)) return;
  // The click that closes the overlay does nothing else.
  e.stopPropagation();
  e.preventDefault();
  closeKeysHelp();
}

export function bindKeysHelp() {
  document.addEventListener('keydown', onKeyCapture, true);
  document.addEventListener('click', onClickCapture, true);
}
