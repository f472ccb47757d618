// Start-up. The order of registration decides the order in which listeners see a click:
// the connector's link listener, the conversation actions, the service actions, then the rest.
restoreTrip();  // every page variable has its initial value by now
GENERAL_ACTIONS['export-unread'] = exportUnread;
document.addEventListener('submit', onSubmit);
document.addEventListener('click', clickDispatcher(CONVERSATION_ACTIONS, true), true);
document.addEventListener('change', onChange);
document.addEventListener('click', clickDispatcher(GENERAL_ACTIONS, false));
document.getElementById('photo-input').addEventListener('change', onPhotoInput);
window.addEventListener('pagehide', onPageHide);
document.getElementById('modal').addEventListener('close', onModalClose);

// A step that fails (a view that cannot draw what was stored) is reported and the later steps
// still run, so every control of the page keeps working.
function startStep(step) {
  try {
    step();
  } catch (error) {
    reportError(error);
  }
}

// index.html carries the Windows program's title.
document.title = systemText({
  windows: 'Kestrava Windows — Your Personal Guide',
  linux: 'Kestrava Linux — Your Personal Guide',
});
startStep(render);
startStep(showUnreadNotice);
// The connector's callbacks are function declarations of the area files, defined by now.
document.addEventListener('click', clickDispatcher(SERVICE_ACTIONS, true), true);
startStep(readNativeStatus);
startStep(render);
