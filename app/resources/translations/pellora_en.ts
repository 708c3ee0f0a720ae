<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="errorTitle">
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message id="success">
        <source>Success</source>
        <translation>Success</translation>
    </message>
    <message id="pleaseConfirm">
        <source>Please confirm</source>
        <translation>Please confirm</translation>
    </message>
    <message id="ok">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="yes">
        <source>Yes</source>
        <translation>Yes</translation>
    </message>
    <message id="no">
        <source>No</source>
        <translation>No</translation>
    </message>
    <message id="error">
        <source>Something went wrong. Please try again.</source>
        <translation>Something went wrong. Please try again.</translation>
    </message>
    <message id="fileTypeError">
        <source>Files of type %1 are not supported.</source>
        <translation>Files of type %1 are not supported.</translation>
    </message>
    <message id="sizeError">
        <source>The file is too large. The limit is %1 MB.</source>
        <translation>The file is too large. The limit is %1 MB.</translation>
    </message>
    <message id="faceNotFound">
        <source>No face was found. Please choose another photo.</source>
        <translation>No face was found. Please choose another photo.</translation>
    </message>
    <message id="failedProcess">
        <source>The service could not be reached. Please check your connection and try again.</source>
        <translation>The service could not be reached. Please check your connection and try again.</translation>
    </message>
    <message id="doingMagic">
        <source>Doing magic</source>
        <translation>Doing magic</translation>
    </message>
    <message id="swapSubtitle">
        <source>Your swap is on its way. This can take a little while.</source>
        <translation>Your swap is on its way. This can take a little while.</translation>
    </message>
    <message id="loadingFaces">
        <source>Loading faces</source>
        <translation>Loading faces</translation>
    </message>
    <message id="uploadingSource">
        <source>Uploading your photo</source>
        <translation>Uploading your photo</translation>
    </message>
    <message id="uploadingTargetImg">
        <source>Uploading the target photo</source>
        <translation>Uploading the target photo</translation>
    </message>
    <message id="uploadingTargetVid">
        <source>Uploading the target video</source>
        <translation>Uploading the target video</translation>
    </message>
    <message id="uploadSource">
        <source>Upload a photo of your face</source>
        <translation>Upload a photo of your face</translation>
    </message>
    <message id="uploadTarget">
        <source>Upload a photo or video to swap into</source>
        <translation>Upload a photo or video to swap into</translation>
    </message>
    <message id="swapIt">
        <source>Swap it</source>
        <translation>Swap it</translation>
    </message>
    <message id="historyEmptyTitle">
        <source>No swaps yet</source>
        <translation>No swaps yet</translation>
    </message>
    <message id="historyEmptyHint">
        <source>Your finished swaps will show up here, newest first.</source>
        <translation>Your finished swaps will show up here, newest first.</translation>
    </message>
    <message id="paste">
        <source>Paste</source>
        <translation>Paste</translation>
    </message>
    <message id="noContent">
        <source>Nothing to show yet</source>
        <translation>Nothing to show yet</translation>
    </message>
    <message id="resultHint">
        <source>Drag across the result to compare, tap to see the original</source>
        <translation>Drag across the result to compare, tap to see the original</translation>
    </message>
    <message id="share">
        <source>Share</source>
        <translation>Share</translation>
    </message>
    <message id="save">
        <source>Save</source>
        <translation>Save</translation>
    </message>
    <message id="image">
        <source>Image</source>
        <translation>Image</translation>
    </message>
    <message id="video">
        <source>Video</source>
        <translation>Video</translation>
    </message>
    <message id="savedToGallery">
        <source>%1 saved to your photo library.</source>
        <translation>%1 saved to your photo library.</translation>
    </message>
    <message id="savedToFolder">
        <source>%1 saved in %2.</source>
        <translation>%1 saved in %2.</translation>
    </message>
    <message id="desktopRefused">
        <source>The desktop could not open %1.</source>
        <translation>The desktop could not open %1.</translation>
    </message>
    <message id="failedSaveToGallery">
        <source>The %1 could not be saved to your photo library.</source>
        <translation>The %1 could not be saved to your photo library.</translation>
    </message>
    <message id="deleting">
        <source>Deleting</source>
        <translation>Deleting</translation>
    </message>
    <message id="deleteUserContent">
        <source>Delete my content</source>
        <translation>Delete my content</translation>
    </message>
    <message id="deleteContentConfirmation">
        <source>Delete all your photos, videos and swaps, on the service and on this device?</source>
        <translation>Delete all your photos, videos and swaps, on the service and on this device?</translation>
    </message>
    <message id="settings">
        <source>Settings</source>
        <translation>Settings</translation>
    </message>
    <message id="swapHistory">
        <source>Swap history</source>
        <translation>Swap history</translation>
    </message>
    <message id="swapTarget">
        <source>Swap target</source>
        <translation>Swap target</translation>
    </message>
    <message id="sourceFace">
        <source>Source face</source>
        <translation>Source face</translation>
    </message>
    <message id="enhance">
        <source>Enhance</source>
        <translation>Enhance</translation>
    </message>
    <message id="realisticUpgrade">
        <source>Realistic upgrade</source>
        <translation>Realistic upgrade</translation>
    </message>
    <message id="lessMatch">
        <source>More lifelike, a little less like the source</source>
        <translation>More lifelike, a little less like the source</translation>
    </message>
    <message id="faceSwapSettings">
        <source>Face swap settings</source>
        <translation>Face swap settings</translation>
    </message>
    <message id="account">
        <source>Account</source>
        <translation>Account</translation>
    </message>
    <message id="about">
        <source>About</source>
        <translation>About</translation>
    </message>
    <message id="appVersion">
        <source>App version</source>
        <translation>App version</translation>
    </message>
    <message id="terms">
        <source>Terms of use</source>
        <translation>Terms of use</translation>
    </message>
    <message id="privacy">
        <source>Privacy policy</source>
        <translation>Privacy policy</translation>
    </message>
    <message id="today">
        <source>Today</source>
        <translation>Today</translation>
    </message>
    <message id="yesterday">
        <source>Yesterday</source>
        <translation>Yesterday</translation>
    </message>
    <message id="next">
        <source>Next</source>
        <translation>Next</translation>
    </message>
    <message id="maintainPrivacy">
        <source>Your photos stay yours: delete everything whenever you like</source>
        <translation>Your photos stay yours: delete everything whenever you like</translation>
    </message>
    <message id="makeRealisticSwaps">
        <source>Make realistic swaps of photos and videos in seconds</source>
        <translation>Make realistic swaps of photos and videos in seconds</translation>
    </message>
    <message id="splashVersion">
        <source>Pellora: Face Swap v%1</source>
        <translation>Pellora: Face Swap v%1</translation>
    </message>
    <message id="pickerPhotoFilter">
        <source>Photos</source>
        <translation>Photos</translation>
    </message>
    <message id="pickerMediaFilter">
        <source>Photos and videos</source>
        <translation>Photos and videos</translation>
    </message>
    <message id="pickerOpen">
        <source>Open</source>
        <translation>Open</translation>
    </message>
    <message id="pickerCancel">
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="pickerNotFound">
        <source>There is no file or folder of that name.</source>
        <translation>There is no file or folder of that name.</translation>
    </message>
    <message id="pickerRefused">
        <source>This picker cannot take that kind of file.</source>
        <translation>This picker cannot take that kind of file.</translation>
    </message>
    <message id="pickerEmptyPhotos">
        <source>No photos in this folder</source>
        <translation>No photos in this folder</translation>
    </message>
    <message id="pickerEmptyMedia">
        <source>No photos or videos in this folder</source>
        <translation>No photos or videos in this folder</translation>
    </message>
    <message id="a11yPickerUp">
        <source>Up one folder</source>
        <translation>Up one folder</translation>
    </message>
    <message id="a11yPickerPath">
        <source>Folder or file path</source>
        <translation>Folder or file path</translation>
    </message>
    <message id="a11yPickerFolder">
        <source>Folder</source>
        <translation>Folder</translation>
    </message>
    <message id="a11yPickerVideo">
        <source>Video</source>
        <translation>Video</translation>
    </message>
    <message id="a11yPickTarget">
        <source>Opens the picker for the photo or video to swap into</source>
        <translation>Opens the picker for the photo or video to swap into</translation>
    </message>
    <message id="a11yTargetChosen">
        <source>Swap target, chosen. Tap to choose another</source>
        <translation>Swap target, chosen. Tap to choose another</translation>
    </message>
    <message id="a11yPickSource">
        <source>Opens the picker for a photo of your face</source>
        <translation>Opens the picker for a photo of your face</translation>
    </message>
    <message id="a11yLoadingHistory">
        <source>Loading the swap history</source>
        <translation>Loading the swap history</translation>
    </message>
    <message id="a11yHistoryPhoto">
        <source>Swapped photo from %1, %2 of %3</source>
        <translation>Swapped photo from %1, %2 of %3</translation>
    </message>
    <message id="a11yHistoryVideo">
        <source>Swapped video from %1, %2 of %3</source>
        <translation>Swapped video from %1, %2 of %3</translation>
    </message>
    <message id="a11yExpanded">
        <source>Expanded</source>
        <translation>Expanded</translation>
    </message>
    <message id="a11yCollapsed">
        <source>Collapsed</source>
        <translation>Collapsed</translation>
    </message>
    <message id="a11yClose">
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message id="back">
        <source>Back</source>
        <translation>Back</translation>
    </message>
    <message id="a11yCancel">
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="a11yAddFace">
        <source>Add a face</source>
        <translation>Add a face</translation>
    </message>
    <message id="a11yFace">
        <source>Face %1 of %2</source>
        <translation>Face %1 of %2</translation>
    </message>
    <message id="a11yFaceSelected">
        <source>Face %1 of %2, selected</source>
        <translation>Face %1 of %2, selected</translation>
    </message>
    <message id="a11yCompareStack">
        <source>Result. Drag to compare with the original</source>
        <translation>Result. Drag to compare with the original</translation>
    </message>
    <message id="nothingToShare">
        <source>There is nothing to share.</source>
        <translation>There is nothing to share.</translation>
    </message>
    <message id="copyPicture">
        <source>Copy picture</source>
        <translation>Copy picture</translation>
    </message>
    <message id="copyFile">
        <source>Copy file</source>
        <translation>Copy file</translation>
    </message>
    <message id="openWithDefaultApp">
        <source>Open</source>
        <translation>Open</translation>
    </message>
    <message id="showInFolder">
        <source>Show in folder</source>
        <translation>Show in folder</translation>
    </message>
    <message id="copiedToClipboard">
        <source>Copied to the clipboard</source>
        <translation>Copied to the clipboard</translation>
    </message>
</context>
</TS>
