// The password dialog for PDFs that need one to open. A small box in the
// reader's style: Enter opens, Escape or 取消 cancels, a wrong password says
// so and asks again. The password goes from the input straight to PDF.js and
// is cleared from the input at once: it is never kept, stored or logged.

import { PasswordResponses } from '../vendor/pdfjs/pdf.min.mjs';
import { $ } from './dom.js';
import { focusStage, makeDialog } from './a11y.js';

/** The error an opening ends with when the reader cancels the password dialog. */
export class PasswordCancelled extends Error {
  constructor() {
    super('password entry cancelled');
    this.name = 'PasswordCancelled';
  }
}

// The loading tasks that asked for a password: their documents are protected.
const askedTasks = new WeakSet();

let box = null;
let input = null;
let forLine = null;
let errorLine = null;
// The answer of the question on show: called with the password, or null.
let answer = null;

function button(text, primary, onClick) {
  const b = document.createElement('button');
  b.type = 'button';
  b.className = primary ? 'bar-btn primary' : 'bar-btn';
  b.textContent = text;
  b.addEventListener('click', onClick);
  return b;
}

function build() {
  box = makeDialog('passwordBox', 'passwordTitle', '需要密码');
  box.setAttribute('aria-describedby', 'passwordFor');
  forLine = document.createElement('div');
  forLine.id = 'passwordFor';
  forLine.className = 'password-for';
  input = document.createElement('input');
  input.id = 'passwordInput';
  input.type = 'password';
  input.autocomplete = 'off';
  input.spellcheck = false;
  input.setAttribute('aria-label', '密码');
  input.placeholder = '密码';
  errorLine = document.createElement('div');
  errorLine.className = 'password-error';
  errorLine.setAttribute('role', 'alert');
  const actions = document.createElement('div');
  actions.className = 'comfort-actions';
  actions.append(button('取消', false, () => finish(null)), button('打开', true, submit));
  box.append(forLine, input, errorLine, actions);
  // Keys typed here are the password's, not the reader's shortcuts.
  box.addEventListener('keydown', onKey);
  $('viewport').append(box);
}

function onKey(e) {
  e.stopPropagation();
  if (e.key === 'Enter') {
    e.preventDefault();
    submit();
  } else if (e.key === 'Escape') {
    e.preventDefault();
    finish(null);
  }
}

/**
 * Hands the password over and keeps the box until PDF.js has tried it: a
 * wrong one is asked for again in place, without the focus leaving the input.
 */
function submit() {
  const password = input.value;
  takeAnswer()?.(password);
}

/** Closes the box after a password was taken, unless a new question is on show. */
function closeAnswered() {
  if (answer || !box || box.classList.contains('closed')) return;
  box.classList.add('closed');
  focusStage();
}

/** The open question's resolver, taken so that it is answered once; the input emptied. */
function takeAnswer() {
  input.value = '';
  const give = answer;
  answer = null;
  return give;
}

function finish(password) {
  const give = takeAnswer();
  if (!give) return;
  box.classList.add('closed');
  focusStage();
  give(password);
}

/**
 * Shows the dialog for the document `name` and resolves with what the reader
 * typed, or null when they cancelled. `wrong` says the last try failed. A
 * question still open is answered "cancelled" first.
 */
export function askPassword(name, wrong) {
  if (!box) build();
  if (answer) finish(null);
  forLine.textContent = `「${name}」已加密，请输入密码打开。`;
  errorLine.textContent = wrong ? '密码不正确，请重试。' : '';
  box.classList.remove('closed');
  input.focus();
  return new Promise((resolve) => {
    answer = resolve;
  });
}

/** Whether the document `task` loads needed a password. */
export const neededPassword = (task) => askedTasks.has(task);

/** Whether the dialog is on show. */
export const passwordAsked = () => answer !== null;

/**
 * Lets PDF.js ask the reader for the password of the document `task` loads.
 * Resolves never; rejects with PasswordCancelled when the reader cancels, after
 * the loading task has been destroyed. Race it with `task.promise`.
 */
export function unlockWith(task, name) {
  let cancel;
  const cancelled = new Promise((_, reject) => {
    cancel = reject;
  });
  task.onPassword = (updatePassword, reason) => {
    askedTasks.add(task);
    askPassword(name, reason === PasswordResponses.INCORRECT_PASSWORD).then((password) => {
      if (password === null) {
        cancel(new PasswordCancelled());
        task.destroy();
      } else {
        updatePassword(password);
        task.promise.then(closeAnswered, closeAnswered);
      }
    });
  };
  return cancelled;
}
