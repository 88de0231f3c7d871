// Starts the Flash client of the entry page in browsers without a Flash plug-in: the Flash
// player installed beside this file (krwmlroot/ruffle/) replaces the page's <object> and
// plays its movie with its flashvars. Where the player cannot run (no WebAssembly, or its
// script does not load) the object's own content takes the object's place, since browsers
// show an empty box for an object they cannot play, and the page's text on what to do stays.
(function () {
  "use strict";
  var object = document.getElementById("krwmlflash");
  var values = document.getElementById("krwmlflashvars");
  var help = document.getElementById("krwmlflashhelp");
  if (!object || !values) {
    return;
  }
  function showOwnContent() {
    var content = [];
    for (var child = object.firstElementChild; child; child = child.nextElementSibling) {
      if (child.tagName !== "PARAM") {
        content.push(child);
      }
    }
    object.replaceWith.apply(object, content);
  }
  if (typeof WebAssembly !== "object") {
    showOwnContent();
    return;
  }

  // The flashvars string is rebuilt from the page's values (the hidden inputs, which the
  // page escapes for an attribute) with each value URL-encoded, so that a value holding
  // "&", "=" or a quote reaches the movie whole.
  var pairs = [];
  var inputs = values.getElementsByTagName("input");
  for (var i = 0; i < inputs.length; i++) {
    pairs.push(encodeURIComponent(inputs[i].name) + "=" + encodeURIComponent(inputs[i].value));
  }
  var flashvars = object.querySelector('param[name="flashvars"]');
  if (flashvars) {
    flashvars.value = pairs.join("&");
  }

  // The player loads its parts from its own directory on this server (no other host is
  // asked), starts the movie without waiting for a click and shows no splash screen or
  // warning panel of its own.
  var publicPath = new URL("ruffle/", document.currentScript.src).href;
  window.RufflePlayer = window.RufflePlayer || {};
  window.RufflePlayer.config = {
    publicPath: publicPath,
    polyfills: true,
    autoplay: "on",
    unmuteOverlay: "hidden",
    splashScreen: false,
    warnOnUnsupportedContent: false
  };
  var player = document.createElement("script");
  player.src = publicPath + "ruffle.js";
  player.onload = function () {
    if (help) {
      help.hidden = true;
    }
  };
  player.onerror = showOwnContent;
  document.body.appendChild(player);
})();
