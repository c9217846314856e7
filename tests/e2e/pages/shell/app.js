// A stand-in page for the shell's own tests: records pushes, and offers a
// link to a web site, a window.open button and an export-style download.
window.__pushes = [];
window.__vault = (name, value) => {
  window.__pushes.push([name, value]);
};

document.getElementById('open-window').addEventListener('click', () => {
  window.__opened = window.open('vault://app/index.html?second', '_blank') !== null;
});

document.getElementById('export').addEventListener('click', () => {
  const csv = 'title,username,password\nmail,alice,s3cret\n';
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([csv], { type: 'text/csv' }));
  link.download = 'vault-export.csv';
  document.body.append(link);
  link.click();
  link.remove();
});

document.getElementById('status').textContent = 'ready';
document.body.dataset.ready = String(performance.now());
